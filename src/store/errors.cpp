// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/errors.h"

namespace merpsion::store::detail {

namespace {

// The name goes in as it is: a quotation mark inside it is not escaped, so the result is for
// reading, not for parsing.
std::string quoted(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out.push_back('"');
  out.append(name);
  out.push_back('"');
  return out;
}

}  // namespace

// Starts with a capital, so it can only open a sentence.
std::string storeName(std::string_view path) {
  return "The message store " + std::string(path);
}

// The reason is a fragment without its full stop, which is added here.
StoreError cannotOpen(std::string_view path, std::string_view reason, int code) {
  return StoreError(StoreError::Kind::CannotOpen,
                    storeName(path) + " could not be opened: " + std::string(reason) + ".", code);
}

StoreError notAStore(std::string_view path, std::string_view reason) {
  return StoreError(StoreError::Kind::NotAStore,
                    storeName(path) + " is not a message store: " + std::string(reason) + ".");
}

// The sentence names Microsoft Access, so it fits only faults found in a JET file.
StoreError damaged(std::string_view path, std::string_view reason) {
  return StoreError(
      StoreError::Kind::Damaged,
      storeName(path) + " is a damaged Microsoft Access file: " + std::string(reason) + ".");
}

StoreError readOnly(std::string_view path) {
  return StoreError(StoreError::Kind::ReadOnly, readOnlyStoreText(std::string(path)));
}

// The text promises that nothing was changed, so this may be raised only while that still holds.
StoreError locked(std::string_view path, int code) {
  return StoreError(StoreError::Kind::Locked,
                    storeName(path) +
                        " is locked by another program (is the offline reader writing to "
                        "it?); nothing was changed.",
                    code);
}

StoreError noTable(std::string_view path, std::string_view table) {
  return StoreError(StoreError::Kind::NoTable,
                    storeName(path) + " has no table " + quoted(table) + ".");
}

StoreError noField(std::string_view path, std::string_view table, std::string_view field) {
  // The store comes in mid-sentence here, so its lower-case words are spelled out instead of taken
  // from storeName.
  return StoreError(StoreError::Kind::NoField, "The table " + quoted(table) +
                                                   " of the message store " + std::string(path) +
                                                   " has no field " + quoted(field) + ".");
}

// What was being done must read on after "could not": "be written" with the reason "the disk is
// full" ends as "could not be written: the disk is full."
StoreError failed(std::string_view path, std::string_view doing, std::string_view reason,
                  int code) {
  return StoreError(
      StoreError::Kind::Failed,
      storeName(path) + " could not " + std::string(doing) + ": " + std::string(reason) + ".",
      code);
}

}  // namespace merpsion::store::detail
