/*
 * Builds the Qt widgets of a panel form description on a given window, places and styles each one,
 * and then sets their tab order and first focus. The constructor keys every widget by the name
 * NombreQt gives it, and OrdenarFoco finds widgets again through those same keys, so both must use
 * one naming. Text reaches Qt as UTF-8, and labels never read it as markup.
 */
#include "ui/qt/formulario_qt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QTreeWidget>
#include <algorithm>
#include <vector>

#include "ui/qt/geometria.h"

namespace ktz::ui {

namespace {

// The explicit length lets a view that is not null-terminated convert correctly.
QString Qs(std::string_view texto) {
  return QString::fromUtf8(texto.data(), static_cast<qsizetype>(texto.size()));
}

}  // namespace

// Plain text is returned as it is; text Qt would take for HTML is escaped, keeping its whitespace,
// so it shows literally.
QString ConsejoPlano(std::string_view texto) {
  const QString t = Qs(texto);
  return Qt::mightBeRichText(t) ? Qt::convertFromPlainText(t, Qt::WhiteSpacePre) : t;
}

namespace {

// Every alignment is top-aligned, and Izquierda falls through to the default left.
Qt::Alignment Alineacion(panel::Alineacion a) {
  switch (a) {
    case panel::Alineacion::Centro:
      return Qt::AlignHCenter | Qt::AlignTop;
    case panel::Alineacion::Derecha:
      return Qt::AlignRight | Qt::AlignTop;
    case panel::Alineacion::Izquierda:
      break;
  }
  return Qt::AlignLeft | Qt::AlignTop;
}

// Each widget is made a child of `padre`, which owns and deletes it; a type outside the switch
// yields nullptr.
QWidget* Crear(const panel::Control& c, QWidget* padre) {
  switch (c.tipo) {
    case panel::Tipo::Deslizador:
      return new QScrollBar(Qt::Vertical, padre);
    case panel::Tipo::Etiqueta: {
      auto* etiqueta = new QLabel(Qs(c.texto), padre);
      // What a label shows later may come from a file: never taken as HTML.
      etiqueta->setTextFormat(Qt::PlainText);
      etiqueta->setAlignment(Alineacion(c.alineacion));
      return etiqueta;
    }
    case panel::Tipo::Imagen: {
      auto* imagen = new QLabel(padre);
      // The image comes from the ":/ktz/" resources; a missing resource leaves an empty label.
      imagen->setPixmap(QPixmap(QStringLiteral(":/ktz/") + Qs(c.texto)));
      imagen->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      return imagen;
    }
    case panel::Tipo::Opcion:
      return new QRadioButton(Qs(c.texto), padre);
    case panel::Tipo::Casilla:
      return new QCheckBox(Qs(c.texto), padre);
    case panel::Tipo::Boton: {
      auto* boton = new QPushButton(Qs(c.texto), padre);
      boton->setDefault(c.porDefecto);
      return boton;
    }
    case panel::Tipo::Lista: {
      auto* lista = new QComboBox(padre);
      lista->setEditable(false);
      return lista;
    }
    case panel::Tipo::Caja: {
      auto* caja = new QLineEdit(Qs(c.texto), padre);
      // A line edit keeps only the horizontal part; the top alignment is masked out.
      caja->setAlignment(Alineacion(c.alineacion) & Qt::AlignHorizontal_Mask);
      return caja;
    }
    case panel::Tipo::Tabla:
      return new QTreeWidget(padre);
  }
  return nullptr;
}

}  // namespace

// For example ("Opcion", 2) gives "Opcion(2)", and a negative index gives the bare name.
QString NombreQt(std::string_view nombre, int indice) {
  return indice < 0 ? Qs(nombre) : QStringLiteral("%1(%2)").arg(Qs(nombre)).arg(indice);
}

FormularioQt::FormularioQt(QWidget& ventana, const panel::Formulario& formulario)
    : formulario_(formulario) {
  ventana.setObjectName(Qs(formulario.nombre));
  ventana.setFont(FuenteQt(formulario.fuente));
  ventana.setWindowTitle(Qs(formulario.titulo));
  if (!formulario.icono.empty()) {
    ventana.setWindowIcon(QIcon(QStringLiteral(":/ktz/") + Qs(formulario.icono)));
  }
  ventana.setFixedSize(panel::Pixeles(formulario.ancho), panel::Pixeles(formulario.alto));

  for (const panel::Control& c : formulario.controles) {
    QWidget* w = Crear(c, &ventana);
    w->setObjectName(NombreQt(c.nombre, c.indice));
    w->setGeometry(RectTwips(c.rect));
    if (c.fuente) w->setFont(FuenteQt(*c.fuente));
    if (c.fondo) {
      w->setAutoFillBackground(true);
      QPalette paleta = w->palette();
      paleta.setColor(QPalette::Window, QColor(c.fondo->rojo, c.fondo->verde, c.fondo->azul));
      w->setPalette(paleta);
    }
    // With a duplicate name, emplace keeps the first widget in the map.
    controles_.emplace(w->objectName(), w);
  }
}

void FormularioQt::OrdenarFoco() const {
  // Labels and pictures take no focus: the order runs through the other controls.
  std::vector<const panel::Control*> orden;
  for (const panel::Control& c : formulario_.controles) {
    if (c.ordenTab >= 0 && c.tipo != panel::Tipo::Etiqueta && c.tipo != panel::Tipo::Imagen) {
      orden.push_back(&c);
    }
  }
  // std::sort is not stable, so controls with equal ordenTab end up in no fixed order.
  std::sort(orden.begin(), orden.end(),
            [](const auto* a, const auto* b) { return a->ordenTab < b->ordenTab; });
  // Each call chains one control after the one before it, so the loop starts at the second.
  for (std::size_t k = 1; k < orden.size(); ++k) {
    QWidget::setTabOrder(controles_.at(NombreQt(orden[k - 1]->nombre, orden[k - 1]->indice)),
                         controles_.at(NombreQt(orden[k]->nombre, orden[k]->indice)));
  }
  // at() throws std::out_of_range when no control has this name and index.
  controles_.at(NombreQt(formulario_.foco, formulario_.indiceFoco))->setFocus();
}

}  // namespace ktz::ui
