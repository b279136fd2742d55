// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/window_kit.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QWidget>
#include <array>

#include "gui/program_icon_xpm.h"

namespace merpsion::gui {

namespace {

// cp1252 0x80-0x9F; the five unassigned bytes keep their C1 code points.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Where the window system draws a frame, the outer size is known only once
// the window is shown: then the client area gives up the frame's share (no
// more than its controls allow) and the window is centred again.
class OuterSizeKeeper final : public QObject {
 public:
  // The window is the parent, so the keeper is destroyed with it even if the window is never
  // shown.
  OuterSizeKeeper(QWidget* window, QSize outerSize, QSize leastClientSize)
      : QObject(window), outer_(outerSize), leastClient_(leastClientSize) {
    window->installEventFilter(this);
  }
  // Acts on the first Show only and then takes itself off the window. It uses deleteLater because
  // it is still running inside its own filter call; returning false lets the event go on to the
  // window.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      auto* window = static_cast<QWidget*>(watched);
      // frameGeometry includes the frame and geometry does not. Without a frame the difference is
      // zero, and the size and place set before showing remain.
      const QSize frame = window->frameGeometry().size() - window->geometry().size();
      if (frame.width() > 0 || frame.height() > 0) {
        const QSize client = clientSizeWithin(outer_, frame, leastClient_);
        centre(window, client + frame, client);
      }
      window->removeEventFilter(this);
      deleteLater();
    }
    return false;
  }
  // Resizing takes the client size but moving places the frame's corner, so both sizes are needed.
  // The area's left and top keep the window on its own screen when that does not begin at 0, 0. On
  // a width of 1920 an outer width of 466 gives 960 - 233 = 727.
  static void centre(QWidget* window, QSize outer, QSize client) {
    window->resize(client);
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->geometry();
    window->move(area.left() + area.width() / 2 - outer.width() / 2,
                 area.top() + area.height() / 2 - outer.height() / 2);
  }

 private:
  QSize outer_;
  QSize leastClient_;
};

// The margin controlsExtent leaves right of and below the controls.
constexpr int kControlsMarginTwips = 120;

}  // namespace

QFont fitToArialWidths(QFont font) {
  QFont probe(font);
  // Measuring at 1000 pixels keeps rounding small, and dividing by 1000 gives ems. A sample of 32
  // ems would bring 9 points down to 9 * 28.955 / 32, about 8.1. Fonts sized in pixels report a
  // point size of -1 and stay as they are.
  probe.setPixelSize(1000);
  const qreal ems = QFontMetricsF(probe).horizontalAdvance(QString(kWidthSample)) / 1000.0;
  if (ems > kArialSampleEms && font.pointSizeF() > 0)
    font.setPointSizeF(font.pointSizeF() * kArialSampleEms / ems);
  return font;
}

QFont windowFont(qreal pointSize) {
  QFont font;
  font.setFamilies({"Arial", "Liberation Sans", "Arimo"});
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(pointSize);
  return fitToArialWidths(font);
}

void useControlFont() {
  QApplication::setFont(windowFont(9));
}

void useLightGreyBackground(QWidget* window) {
  QPalette palette = window->palette();
  palette.setColor(QPalette::Window, QColor(192, 192, 192));
  window->setPalette(palette);
  window->setAutoFillBackground(true);
}

// Call this before the window is shown: the size set here assumes no frame, and the keeper
// corrects it at the Show event.
void placeInScreenCentre(QWidget* window, QSize outerSize, QSize leastClientSize) {
  const QSize client = clientSizeWithin(outerSize, QSize(0, 0), leastClientSize);
  OuterSizeKeeper::centre(window, client, client);
  new OuterSizeKeeper(window, outerSize, leastClientSize);
}

QSize controlsExtent(const QWidget* window, const QWidget* except) {
  QRect extent;
  for (const QWidget* control : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // isHidden is true only for controls hidden explicitly, so this also works before the window
    // is shown, when isVisible would be false for all of them.
    if (control != except && !control->isWindow() && !control->isHidden())
      extent |= control->geometry();
  }
  if (extent.isNull()) return QSize(0, 0);
  const int margin = px(kControlsMarginTwips);
  // QRect's right() is left + width - 1, hence the + 1. A control ending at pixel 449 gives 449 +
  // 8 = 457.
  return QSize(extent.right() + 1 + margin, extent.bottom() + 1 + margin);
}

QSize clientSizeWithin(QSize outerSize, QSize frame, QSize leastClientSize) {
  // For an outer size of 466 x 360, a frame of 2 x 39 and a least size of 470 x 340, the least is
  // first cut to 466 x 340; the remaining 464 x 321 then grows to 466 x 340.
  return (outerSize - frame).expandedTo(leastClientSize.boundedTo(outerSize));
}

QPixmap programPixmap() {
  // Built at the first call rather than at program start, because a QPixmap needs the application
  // object.
  static const QPixmap pixmap(kProgramIconXpm);
  return pixmap;
}

QIcon programIcon() {
  return QIcon(programPixmap());
}

QLabel* iconPicture(QWidget* parent, const char* name, const QRect& geometry) {
  auto* picture = new QLabel(parent);
  picture->setObjectName(name);
  picture->setGeometry(geometry);
  picture->setPixmap(programPixmap());
  picture->setScaledContents(true);
  return picture;
}

QString displayText(std::string_view cp1252) {
  QString text;
  text.reserve(static_cast<qsizetype>(cp1252.size()));
  for (char c : cp1252) {
    // A plain char may be signed, so without the cast bytes from 0x80 would fail the range test.
    // Byte 0x93 takes table entry 19, U+201C.
    const auto byte = static_cast<unsigned char>(c);
    text.append(byte >= 0x80 && byte <= 0x9F ? QChar(kHighControls[byte - 0x80]) : QChar(byte));
  }
  return text;
}

std::string storeText(const QString& text) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(text.size()));
  for (QChar ch : text) {
    const char16_t u = ch.unicode();
    // U+0080 to U+009F are not passed through, since cp1252 uses most of those bytes for other
    // characters. The table search finds U+20AC at entry 0 and gives 0x80. The loop goes by UTF-16
    // units, so a character beyond U+FFFF becomes two '?'.
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
      bytes.push_back(static_cast<char>(u));
      continue;
    }
    char out = '?';
    for (std::size_t i = 0; i < kHighControls.size(); ++i)
      if (kHighControls[i] == u) out = static_cast<char>(0x80 + i);
    bytes.push_back(out);
  }
  return bytes;
}

QString pathText(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string pathBytes(const QString& text) {
  return QFile::encodeName(text).toStdString();
}

}  // namespace merpsion::gui
