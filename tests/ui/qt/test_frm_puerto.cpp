// The Qt serial settings dialog as an adapter: its lists show what the dialog's behaviour sets and
// hand back what the user picks; its buttons, keys and close box reach the behaviour. What
// "Aceptar" does in each mode is tested on the recorded views (tests/panel).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "banco.h"
#include "ui/qt/frm_puerto.h"

using namespace std::chrono_literals;
using ktz::anfitrion::Icono;
using ktz::pruebas::Banco;
using ktz::pruebas::Lecturas28;
using ktz::sim::Enlace;
using ktz::ui::FrmPuerto;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Fixture around one bench. The behaviour object and the Qt dialog are rebuilt by each Abrir, and
// both are destroyed before the bench they point into is replaced, which is why Reiniciar and
// Abrir reset d first.
class Dialogo : public testing::Test {
 protected:
  // Loads the window from the given settings, then records how many messages had arrived and how
  // many serial writes had happened, so later checks count only what the test caused.
  void Cargar(const std::string& conf) {
    b->EscribirConf(conf);
    b->FijarPosiciones(ktz::pruebas::PosicionesDistintas(40));
    b->Cargar();
    desde = b->CantidadRecibidos();
    escritosAntes = b->serie.escritos.size();
  }
  FrmPuerto& Abrir() {
    // The old dialog goes before the behaviour it was built on is replaced. The fresh behaviour
    // reads the variables as they stand now, which the first test relies on when it changes them
    // between opens.
    d.reset();
    logica = std::make_unique<ktz::panel::DialogoPuerto>(b->Ventana().Logica());
    d = std::make_unique<FrmPuerto>(*logica, &b->Ventana());
    d->show();
    return *d;
  }
  // Messages on one link since the window was loaded.
  std::vector<Bytes> Nuevos(Enlace enlace) const { return b->Recibidos(enlace, desde); }
  // True only for a hidden dialog with that result; a dialog left open, or closed with the other
  // result, gives false.
  bool Cerrado(QDialog::DialogCode resultado) const {
    return !d->isVisible() && d->result() == resultado;
  }

  // A fresh bench, for tables whose every case starts from scratch.
  void Reiniciar() {
    d.reset();
    logica.reset();
    b = std::make_unique<Banco>();
  }

  std::unique_ptr<Banco> b = std::make_unique<Banco>();
  std::unique_ptr<ktz::panel::DialogoPuerto> logica;
  std::unique_ptr<FrmPuerto> d;
  std::size_t desde = 0;
  std::size_t escritosAntes = 0;
};

}  // namespace

TEST_F(Dialogo, OpensWithThePortAndSpeedHeldInMemory) {
  struct Caso {
    int puerto;
    const char* baudios;
    int entradaPuerto;
    int entradaVelocidad;
  };
  // The port entry shown is the port minus one (3 gives 2, 16 gives 15), and 19200 sits at entry 1
  // and 115200 at entry 4. Port 0 and 4800 match no entry, so both lists show nothing, at -1.
  const Caso casos[] = {{3, "19200", 2, 1}, {16, "115200", 15, 4}, {0, "4800", -1, -1}};
  Cargar("[Settings]\nModo=1\n");
  for (const Caso& c : casos) {
    b->variables.Puerto = static_cast<std::int16_t>(c.puerto);
    b->variables.Baudios = c.baudios;
    // Overwritten before each open, so the check below proves that opening copies Baudios into
    // BaudiosAnterior.
    b->variables.BaudiosAnterior = "otra";
    FrmPuerto& dialogo = Abrir();
    EXPECT_EQ(dialogo.Combo1()->currentIndex(), c.entradaPuerto) << c.puerto;
    EXPECT_EQ(dialogo.Combo2()->currentIndex(), c.entradaVelocidad) << c.baudios;
    EXPECT_EQ(b->variables.BaudiosAnterior, c.baudios);
  }
}

TEST_F(Dialogo, SerialSpeedChangeGoesOutOnTheOldPortThenTheNewPortIsReadAtItsSpeed) {
  Cargar("[Settings]\nModo=0\nPuerto=1\nBaudios=9600\n");
  FrmPuerto& dialogo = Abrir();
  dialogo.Combo1()->setCurrentIndex(2);  // COM3
  dialogo.Combo2()->setCurrentIndex(4);  // 115200

  std::vector<std::string> alMostrar;
  // Snapshots the port, its settings, the last serial write and both file keys at the moment the
  // box appears, which pins down the order of the steps around it.
  b->mensajes.alMostrar = [&](const auto&) {
    alMostrar = {std::to_string(b->serie.commPort), b->serie.settings, b->serie.escritos.back(),
                 b->ValorConf("Puerto"), b->ValorConf("Baudios")};
  };
  dialogo.Command1()->click();

  // "A" 4 went out over COM1 at 9600 before the box; the files keys were written by then.
  EXPECT_EQ(alMostrar,
            (std::vector<std::string>{"1", "9600,N,8,1", std::string("A\x04", 2), "3", "115200"}));
  ASSERT_EQ(b->mensajes.vistos.size(), 1u);
  EXPECT_EQ(b->mensajes.vistos[0].texto, "Inicialice su controladora y pulse aceptar...");
  EXPECT_EQ(b->mensajes.vistos[0].titulo, "Inicialización...");
  EXPECT_EQ(b->mensajes.vistos[0].icono, Icono::Informacion);

  // Once the box has been answered, the link is reopened on the new port at the new speed, and the
  // board's speed index matches the entry picked.
  EXPECT_EQ(b->serie.commPort, 3);
  EXPECT_EQ(b->serie.settings, "115200,N,8,1");
  EXPECT_TRUE(b->variables.PuertoAbierto);
  EXPECT_EQ(Nuevos(Enlace::Serie), Lecturas28({{'A', 4}}));
  EXPECT_EQ(b->variables.Puerto, 3);
  EXPECT_EQ(b->variables.Baudios, "115200");
  EXPECT_EQ(b->variables.BaudiosAnterior, "115200");
  EXPECT_EQ(b->placa.IndiceVelocidad(), 4);
  EXPECT_TRUE(Cerrado(QDialog::Accepted));
}

TEST_F(Dialogo, LeavingWithoutAcceptingChangesNothing) {
  enum class Salida { Cancelar, CajaDeCierre, Escape };
  for (Salida salida : {Salida::Cancelar, Salida::CajaDeCierre, Salida::Escape}) {
    Reiniciar();
    Cargar("[Settings]\nModo=0\nPuerto=1\nBaudios=9600\n");
    const std::string archivo = b->LeerConf();
    FrmPuerto& dialogo = Abrir();
    dialogo.Combo1()->setCurrentIndex(5);
    dialogo.Combo2()->setCurrentIndex(3);
    // Counted after the picks, so only calls made by the way out would change it.
    const auto llamadas = b->serie.llamadas.size();
    switch (salida) {
      case Salida::Cancelar:
        dialogo.Command2()->click();
        EXPECT_TRUE(Cerrado(QDialog::Rejected));
        break;
      case Salida::CajaDeCierre:
        EXPECT_TRUE(dialogo.close());
        EXPECT_TRUE(Cerrado(QDialog::Rejected));
        break;
      case Salida::Escape:
        QTest::keyClick(&dialogo, Qt::Key_Escape);
        EXPECT_TRUE(dialogo.isVisible()) << "Escape is bound to nothing";
        break;
    }
    EXPECT_EQ(b->LeerConf(), archivo);
    EXPECT_EQ(b->variables.Puerto, 1);
    EXPECT_EQ(b->variables.Baudios, "9600");
    EXPECT_EQ(b->variables.BaudiosAnterior, "9600");
    EXPECT_EQ(b->serie.llamadas.size(), llamadas);
    EXPECT_EQ(b->CantidadRecibidos(), desde);
    EXPECT_TRUE(b->mensajes.vistos.empty());
  }
}

TEST_F(Dialogo, EnterAcceptsTheDialogOpenedFromTheMainWindow) {
  Cargar("[Settings]\nModo=1\nPuerto=2\nBaudios=38400\n");
  bool visto = false;
  // The zero timer runs once the modal loop started by Command3 is running, so the dialog is then
  // the active modal widget. ASSERT inside the lambda only leaves the lambda, hence the visto
  // flag.
  QTimer::singleShot(0, [&] {
    auto* abierto = qobject_cast<FrmPuerto*>(QApplication::activeModalWidget());
    ASSERT_NE(abierto, nullptr);
    visto = true;
    EXPECT_EQ(abierto->Combo1()->currentText(), "COM2");
    // Entry 6 is port 7, saved as "7" once Return accepts the dialog.
    abierto->Combo1()->setCurrentIndex(6);
    QTest::keyClick(abierto, Qt::Key_Return);
  });
  b->Ventana().Command3()->click();  // modal: returns when the dialog has closed
  EXPECT_TRUE(visto);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(b->ValorConf("Puerto"), "7");
  EXPECT_EQ(Nuevos(Enlace::Usb), Lecturas28({{'A', 2}}));
}

TEST_F(Dialogo, WhileAcceptingBothButtonsAndTheCloseBoxDoNothing) {
  Cargar("[Settings]\nModo=0\nPuerto=1\nBaudios=9600\n");
  ktz::sim::Fallas lento;
  // The board answers 100 ms late, so the check scheduled at 50 ms runs while the acceptance is
  // still waiting on it.
  lento.retardo = 100ms;
  b->placa.FijarFallas(lento);
  FrmPuerto& dialogo = Abrir();
  std::vector<bool> durante;
  b->eventos.Programar(50ms, [&] {
    // Expected: Aceptar, Cancelar and the main window's Command3 all disabled, close() refused
    // with false, and the dialog still visible.
    durante = {dialogo.Command1()->isEnabled(), dialogo.Command2()->isEnabled(),
               b->Ventana().Command3()->isEnabled(), dialogo.close(), dialogo.isVisible()};
  });
  dialogo.Command1()->click();
  EXPECT_EQ(durante, (std::vector<bool>{false, false, false, false, true}));
  EXPECT_TRUE(Cerrado(QDialog::Accepted));
  EXPECT_EQ(Nuevos(Enlace::Serie), Lecturas28({{'A', 0}}));
}
