// What the tool windows share on Qt: a tool window that is not modal; the close box closes it only
// when its behaviour does; closed by the behaviour, it goes once control is back in the loop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>

#include "ui/qt/ventana_hija_qt.h"

namespace {

// The close box asks `cerrar`: whether the behaviour closes the window.
class Hija : public ktz::ui::VentanaHijaQt {
 public:
  Hija() : VentanaHijaQt(nullptr) {}

  using VentanaHijaQt::Cerrada;
  using VentanaHijaQt::CerrarVentana;

  bool cerrar = false;
  int pedidos = 0;

 protected:
  void PedirCierre() override {
    ++pedidos;
    if (cerrar) CerrarVentana();
  }
};

void Recoger() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(VentanaHijaQt, IsAToolWindowThatIsNotModal) {
  Hija v;
  EXPECT_TRUE(v.windowFlags().testFlag(Qt::Tool));
  EXPECT_TRUE(v.windowFlags().testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(v.isModal());
}

TEST(VentanaHijaQt, TheCloseBoxClosesItOnlyWhenTheBehaviourDoes) {
  for (const bool cerrar : {false, true}) {
    SCOPED_TRACE(cerrar ? "closed by the behaviour" : "refused");
    QPointer<Hija> v = new Hija;
    v->cerrar = cerrar;
    v->show();
    EXPECT_EQ(v->close(), cerrar);
    EXPECT_EQ(v->pedidos, 1);
    EXPECT_EQ(v->isVisible(), !cerrar);
    EXPECT_EQ(v->Cerrada(), cerrar);
    Recoger();
    EXPECT_EQ(v.isNull(), cerrar);
    delete v.data();
  }
}

TEST(VentanaHijaQt, ClosedByTheBehaviourItHidesAndGoesAfterwardsWithoutAsking) {
  QPointer<Hija> v = new Hija;
  v->show();
  v->CerrarVentana();
  EXPECT_FALSE(v->isVisible());
  ASSERT_FALSE(v.isNull()) << "deleted under its caller";
  EXPECT_EQ(v->pedidos, 0);
  Recoger();
  EXPECT_TRUE(v.isNull());
}

}  // namespace
