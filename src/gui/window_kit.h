// SPDX-License-Identifier: GPL-3.0-or-later
// What every window of the desktop program shares: twips, the light grey
// background, centring on the screen, the program icon, and text conversion
// for display (the store's text is cp1252; paths are the system's bytes).
#pragma once

#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>
#include <string>
#include <string_view>

namespace merpsion::gui {

// 15 twips are one pixel at 96 dots per inch.
inline constexpr int kTwipsPerPixel = 15;

inline int px(int twips) {
  return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel;
}
inline QRect twips(int left, int top, int width, int height) {
  return QRect(px(left), px(top), px(width), px(height));
}
inline QSize twipsSize(int width, int height) {
  return QSize(px(width), px(height));
}

// The windows' font at a size: Arial where it is installed, else a font
// with Arial's widths (Liberation Sans, Arimo), so that captions laid out for
// Arial fit their places; the system's sans-serif as the last resort, made
// smaller where its letters are wider than Arial's (see fitToArialWidths).
QFont windowFont(qreal pointSize);

// A font whose letters are wider than Arial's (DejaVu Sans is a tenth wider)
// made smaller until a sample caption is no wider than in Arial; any other
// font as it is.
QFont fitToArialWidths(QFont font);
// The sample, and its width in Arial in ems.
inline constexpr char kWidthSample[] = "Location of MERROW.MDB: Get messages from Halvix database";
inline constexpr double kArialSampleEms = 28.955;

// The font of the windows' controls (labels, buttons, lists), set once for
// the application.
void useControlFont();

// Light grey (red, green and blue 192) window background.
void useLightGreyBackground(QWidget* window);

// Gives the window its outer size and places it in the middle of its screen:
// left = screen width / 2 - width / 2, top = screen height / 2 - height / 2.
// Where the window system's frame leaves less than leastClientSize inside
// that outer size (Windows 10's caption and borders take 39 pixels of the
// height, a window manager's on Linux as many), the window is made larger
// by what is missing, so that no control is cut off at its edges.
void placeInScreenCentre(QWidget* window, QSize outerSize, QSize leastClientSize);

// The client size that holds the window's controls where they stand now,
// with a margin of 120 twips right of and below them; except, if given, is
// left out (a control that follows the window's size).
QSize controlsExtent(const QWidget* window, const QWidget* except = nullptr);

// The client size in an outer size around which the window system puts a
// frame of the given size, never smaller than leastClientSize as far as the
// outer size itself holds it (without a frame, a window is its outer size).
QSize clientSizeWithin(QSize outerSize, QSize frame, QSize leastClientSize);

QPixmap programPixmap();
QIcon programIcon();

// A picture control showing the program icon (stretched to its size).
QLabel* iconPicture(QWidget* parent, const char* name, const QRect& geometry);

// cp1252 bytes as the text to show: 0x80-0x9F by table, the rest as Latin-1.
QString displayText(std::string_view cp1252);
// The displayed text back to cp1252 bytes (characters cp1252 lacks become '?').
std::string storeText(const QString& text);

// A path of this system (its bytes as the settings hold them) for display,
// and back.
QString pathText(const std::string& path);
std::string pathBytes(const QString& text);

}  // namespace merpsion::gui
