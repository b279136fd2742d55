// SPDX-License-Identifier: GPL-3.0-or-later
// The palmtop models MerPsion knows, described once: the name the command
// line takes, the setup dialog's option caption, the settings pair that
// names the model (screenwidth, psion5flag) and each drive the export can go
// to, with its size. Settings, setup, the command line's help and the dialog's options all
// read this table; a new model is one more row of models().
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace merpsion::palmtop {

struct PalmtopDrive {
  std::string_view caption;  // the setup dialog's drive list entry: "Internal drive M"
  char letter;               // the palmtop's drive letter: 'M'
  int kb;                    // the drive's size at its largest, in K: what a set may fill
};

struct PalmtopModel {
  std::string_view name;         // merpsion-cli setup --model NAME: "3a"
  std::string_view caption;      // the dialog's option, & before its access key: "&3a/3c"
  std::string_view description;  // for the help: "Series 3a/3c"
  int screenwidth;               // the settings pair that names the model
  int psion5flag;
  // The drive letter follows from psion5flag alone, whatever screenwidth says.
  bool lettersByFlagAlone;
  std::vector<PalmtopDrive> drives;  // in the dialog's order; driveflag counts from 1
};

// Every model, in the order of the dialog's options; the first is the one a
// new settings file names.
const std::vector<PalmtopModel>& models();

// The model of a settings pair, if one has exactly that pair.
const PalmtopModel* modelWithFlags(int screenwidth, int psion5flag);
// The model the command line names, if any.
const PalmtopModel* modelNamed(std::string_view name);
// The drive letter of driveflag (from 1) on the model that the pair names
// for drive letters; none when the pair or the flag fits no model's list.
std::optional<char> driveLetter(int screenwidth, int psion5flag, int driveflag);
// The size in K of drive `letter` on the model of the settings pair (any
// model's drive of that letter when the pair names none); none for a letter
// no model has.
std::optional<int> driveKb(int screenwidth, int psion5flag, char letter);
// The largest number of drives a model has.
std::size_t mostDrives();

}  // namespace merpsion::palmtop
