// SPDX-License-Identifier: GPL-3.0-or-later
// The program icon: a palmtop with a letter on its screen, 32 x 32 pixels in
// the 16 colours of the standard VGA palette. Every window shows it.
#pragma once

namespace merpsion::gui {

// clang-format off
inline const char* const kProgramIconXpm[] = {
    "32 32 16 1",
    ". c None",
    "k c #000000",
    "s c #C0C0C0",
    "d c #808080",
    "w c #FFFFFF",
    "g c #008080",
    "y c #FFFF00",
    "r c #FF0000",
    "b c #0000FF",
    "m c #800000",
    "n c #008000",
    "o c #808000",
    "p c #000080",
    "q c #800080",
    "c c #00FFFF",
    "f c #FF00FF",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "..kkkkkkkkkkkkkkkkkkkkkkkkkkkk..",
    "..kwwwwwwwwwwwwwwwwwwwwwwwwwwkd.",
    "..ksskkkkkkkkkkkkkkkkkkkkkksskd.",
    "..ksskgggkkkkkkkkkkkkkkgggksskd.",
    "..ksskgggkkwwwwwwwwwwkkgggksskd.",
    "..ksskgggkwkwwwwwwwwkwkgggksskd.",
    "..ksskgggkwwkwwwwwwkwwkgggksskd.",
    "..ksskgggkwwwkwwwwkwwwkgggksskd.",
    "..ksskgggkkkkkkkkkkkkkkgggksskd.",
    "..ksskkkkkkkkkkkkkkkkkkkkkksskd.",
    "..kddddddddddddddddddddddddddkd.",
    "..ksssssssssssssssssssssssssskd.",
    "..ksswwswwswwswwswwswwswwsrrskd.",
    "..ksswdswdswdswdswdswdswdsrrskd.",
    "..ksssssssssssssssssssssssssskd.",
    "..ksswwswwswwswwswwswwswwsbbskd.",
    "..ksswdswdswdswdswdswdswdsbbskd.",
    "..ksssssssssssssssssssssssssskd.",
    "..ksswwswwswwswwswwswwswwswwskd.",
    "..ksswdswdswdswdswdswdswdswdskd.",
    "..ksssssddddddddddddddddssssskd.",
    "..kkkkkkkkkkkkkkkkkkkkkkkkkkkkd.",
    "...dddddddddddddddddddddddddddd.",
    "................................",
    "................................",
    "................................"
};
// clang-format on

}  // namespace merpsion::gui
