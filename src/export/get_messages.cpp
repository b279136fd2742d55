#include "export/get_messages.h"

#include "export/export_files.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "store/table_names.h"

namespace merpsion {

using store::tableNameFromGroup;

namespace {

constexpr std::string_view kTitle = "Get messages";

// The new set is written here, beside the outgoing directory, and moved in
// only when it is complete.
std::string stagingDirectory(const std::string& outgoingDir) {
  return outgoingDir + "-new";
}

void removeStaging(const std::string& dir) {
  platform::removeTree(dir);
}

void makeStaging(const std::string& dir) {
  removeStaging(dir);
  if (const std::string reason = platform::makeDirectory(dir); !reason.empty())
    throw ExportError("The directory " + dir + " could not be created: " + reason + ".");
}

// Moves every file of from into to; on a failure takes back what was moved.
void moveSetInto(const std::string& from, const std::string& to) {
  std::vector<std::string> moved;
  for (const auto& name : platform::listFiles(from, "*", false)) {
    const std::string reason =
        platform::moveReplacing(platform::joinPath(from, name), platform::joinPath(to, name));
    if (!reason.empty()) {
      for (const auto& m : moved) platform::removeFile(platform::joinPath(to, m));
      throw ExportError("The file " + platform::joinPath(to, name) +
                        " could not be written: " + reason + ".");
    }
    moved.push_back(name);
  }
}

}  // namespace

std::vector<std::string> loadGroupList(store::RecordCursor& iniCursor) {
  iniCursor.moveNext();
  return splitSubscribedGroups(iniCursor.text("Data04"));
}

std::vector<ChosenTable> collectChosenTables(NewsgroupSelection& selection) {
  std::vector<ChosenTable> chosen;
  if (selection.transferMail) chosen.push_back({std::string(store::kMail), "Mail"});
  for (std::size_t i = 0; i < selection.entries.size(); ++i)
    if (i < selection.selected.size() && selection.selected[i])
      chosen.push_back({tableNameFromGroup(selection.entries[i]), selection.entries[i]});
  selection.selected.assign(selection.entries.size(), false);
  return chosen;
}

void emptyDirectory(const std::string& dir) {
  {
    OutputFile marker(platform::joinPath(dir, "temp.tmp"));
    marker.write("  \r\n");
    marker.close();
  }
  for (const auto& name : platform::listFiles(dir, "*", false)) {
    const std::string path = platform::joinPath(dir, name);
    if (!platform::removeFile(path))
      throw ExportError("The file " + path +
                        " could not be deleted: " + platform::lastErrorReason() + ".");
  }
}

Outcome getMessages(AppState& state, Ui& ui) {
  ui.clearProgress();
  NewsgroupSelection selection;
  try {
    state.iniCursor.setBusyTimeout(state.storeBusyTimeoutMs);
    state.iniCursor.setDatabasePath(state.storePath);
    state.iniCursor.setRecordSource(std::string(store::kIniInfo));
    state.iniCursor.reload();
    selection.entries = loadGroupList(state.iniCursor);
    // No read stays open on the store while the user chooses.
    state.iniCursor.close();
  } catch (const std::exception& e) {
    ui.messageBox(e.what(), kTitle, BoxIcon::Stop);
    return Outcome::Problem;
  }
  selection.selected.assign(selection.entries.size(), false);
  if (!selection.selected.empty()) selection.selected[0] = true;
  state.messageCursor.setBusyTimeout(state.storeBusyTimeoutMs);
  state.messageCursor.setDatabasePath(state.storePath);
  if (!selection.entries.empty())
    state.messageCursor.setRecordSource(tableNameFromGroup(selection.entries[0]));

  if (!ui.selectNewsgroups(selection)) return Outcome::Cancelled;
  bool anySelected = false;
  for (std::size_t i = 0; i < selection.selected.size() && i < selection.entries.size(); ++i)
    anySelected = anySelected || selection.selected[i];
  if (!anySelected) return Outcome::Cancelled;  // OK needs a selected group
  const std::vector<ChosenTable> chosen = collectChosenTables(selection);

  const std::string staging = stagingDirectory(state.outgoingDir);
  try {
    ui.printLine("");
    ui.printLine("   Tidying up...");
    ui.yield();
    emptyDirectory(state.workDir);
    ui.yield();
    emptyDirectory(state.outgoingDir);
    ui.yield();
    makeStaging(staging);
    ui.printLine("   Done");
    ui.yield();

    ui.printLine("");
    ui.printLine("   Reading Database...");
    if (const auto notice = store::readerLockNotice(state.storePath)) ui.printLine(*notice);
    ui.yield();
    GatherOptions options;
    options.storeDir = state.settings.merrowdir;
    options.tempDir = staging;
    options.screenWidth = state.settings.screenwidth;
    options.unreadNewsOnly = selection.unreadNewsOnly;
    options.transferMail = selection.transferMail;
    gatherMessages(state.messageCursor, chosen, options, state.gathered, ui);
    state.messageCursor.close();

    ui.printLine("");
    ui.printLine("   Sorting messages...");
    ui.yield();

    ui.printLine("");
    ui.printLine("   Creating index files...");
    ui.yield();
    writeExportFiles(state.gathered, staging, ui);
    writeNewsgroupList(selection.entries, staging);
    moveSetInto(staging, state.outgoingDir);
    removeStaging(staging);
  } catch (const std::exception& e) {
    state.messageCursor.close();
    removeStaging(staging);
    ui.messageBox(e.what(), kTitle, BoxIcon::Stop);
    return Outcome::Problem;
  }

  ui.printLine("");
  for (int i = 0; i < 4; ++i) ui.beep();
  for (const char* line : {"   Processing complete", "", "   Copy ALL files from TOPSION",
                           "   directory to the MERPSION", "   directory on your Psion", ""})
    ui.printLine(line);
  ui.printLine("   Total size of files is " + kilobytesText(totalExportSize(state.outgoingDir)) +
               "K");
  return Outcome::Done;
}

}  // namespace merpsion
