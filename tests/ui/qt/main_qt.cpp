#include <gtest/gtest.h>

#include <QCoreApplication>

// The Qt event layer needs an application object on the thread that runs the tests.
int main(int argc, char** argv) {
  QCoreApplication aplicacion(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
