// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/setup_dialog.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

#include "app/startup.h"
#include "gui/directory_dialog.h"
#include "gui/window_kit.h"
#include "link/rcom_runner.h"
#include "platform/paths.h"
#include "store/store.h"

namespace merpsion::gui {

namespace {

QLabel* rightLabel(QWidget* parent, const char* name, const char* text, const QRect& geometry) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setGeometry(geometry);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

QPushButton* button(QWidget* parent, const char* name, const char* caption, const QRect& geometry) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  b->setGeometry(geometry);
  return b;
}

// The database directory the current store path was formed from.
std::string directoryInUse(const AppState& state) {
  const std::string name(store::kStoreFileName);
  const std::string& path = state.storePath;
  // The size test comes first because the subtraction is unsigned and would wrap for a path
  // shorter than the file name. A path that does not end in exactly kStoreFileName falls back on
  // the merrowdir setting.
  if (path.size() < name.size() || path.compare(path.size() - name.size(), name.size(), name) != 0)
    return state.settings.merrowdir;
  // Cuts off the file name, then one separator: "/data/" followed by kStoreFileName leaves
  // "/data/", then "/data".
  std::string dir = path.substr(0, path.size() - name.size());
  if (!dir.empty() && platform::isSeparator(dir.back())) dir.pop_back();
  return dir;
}

}  // namespace

// Builds the controls once, at places that shift down only with the number of models. The path
// fields and the drive list start empty; runSetup puts values in before it calls exec() and reads
// the controls back afterwards, so no settings change in here.
SetupDialog::SetupDialog(Ui& ui, DirectoryBrowser& browser, QWidget* parent)
    : QDialog(parent), ui_(ui), browser_(browser) {
  setObjectName("MERSETUP");
  setWindowTitle("MerPsion Setup");
  setWindowIcon(programIcon());
  useLightGreyBackground(this);

  rightLabel(this, "Label1", "Location of MERROW.MDB: ", twips(240, 360, 2415, 255));
  text1_ = new QLineEdit(this);
  text1_->setObjectName("Text1");
  text1_->setGeometry(twips(2760, 360, 3975, 285));
  auto* browseMerrow = button(this, "Command1", "&Browse", twips(2760, 840, 1335, 255));

  rightLabel(this, "Label2", "Location of RCOM.EXE: ", twips(240, 1560, 2415, 255));
  text2_ = new QLineEdit(this);
  text2_->setObjectName("Text2");
  text2_->setGeometry(twips(2760, 1560, 3975, 285));
  auto* browseRcom = button(this, "Command2", "B&rowse", twips(2760, 2040, 1335, 255));

  auto* frame = new QGroupBox("Psion model", this);
  frame->setObjectName("Frame1");
  // One option a model, 240 twips apart; the frame grows with more than three.
  const auto& models = palmtop::models();
  const int rows = static_cast<int>(models.size());
  // Three rows give 240 * 3 + 375 = 1095, exactly the minimum; a fourth makes it 1335.
  const int frameHeight = std::max(1095, 240 * rows + 375);
  frame->setGeometry(twips(840, 2640, 1455, frameHeight));
  auto* group = new QButtonGroup(this);
  for (int i = 0; i < rows; ++i) {
    // A PsionModel is a pointer into palmtop::models(), so the lambda can keep it after the loop
    // and chooseModel can compare it by address. The list must therefore stay in place while the
    // dialog lives.
    const PsionModel model = &models[static_cast<std::size_t>(i)];
    auto* option = new QRadioButton(displayText(model->caption), frame);
    option->setObjectName(QString("Option%1").arg(i + 1));
    option->setGeometry(twips(240, 240 + 240 * i, 1095, 255));
    group->addButton(option, i);
    connect(option, &QRadioButton::clicked, this, [this, model] { fillDrives(model); });
    options_.push_back(option);
  }
  options_[0]->setChecked(true);

  auto* driveLabel = new QLabel("Psion drive: ", this);
  driveLabel->setObjectName("Label3");
  driveLabel->setGeometry(twips(2640, 2880, 2295, 255));
  driveLabel->setAlignment(Qt::AlignCenter);
  QPalette white = driveLabel->palette();
  white.setColor(QPalette::Window, Qt::white);
  driveLabel->setPalette(white);
  // A label does not fill its background by itself; without this the white palette colour would
  // not show.
  driveLabel->setAutoFillBackground(true);

  combo_ = new QComboBox(this);
  combo_->setObjectName("Combo1");
  combo_->setGeometry(twips(2640, 3240, 2295, 315));
  combo_->setEditable(true);
  // With the default policy, Enter would add typed text to the list as a new entry, and
  // driveflag() would count it as a drive.
  combo_->setInsertPolicy(QComboBox::NoInsert);
  combo_->setEditText("Combo1");

  auto* cancel = button(this, "Command4", "&Cancel", twips(5760, 2400, 975, 495));
  auto* ok = button(this, "Command3", "&OK", twips(5760, 3240, 975, 495));
  ok->setDefault(true);

  iconPicture(this, "Image2", twips(6000, 840, 510, 510));

  // The way to the palmtop: the RCOM program above, or the directory where
  // plptools mounts the palmtop's drives. Under the model's frame; its
  // options are numbered on from the models'.
  const int linkTop = std::max(3840, 2640 + frameHeight + 105);
  auto* linkFrame = new QGroupBox("Link to the Psion", this);
  linkFrame->setObjectName("Frame2");
  linkFrame->setGeometry(twips(240, linkTop, 6495, 1095));
  auto* linkGroup = new QButtonGroup(this);
  rcomOption_ = new QRadioButton("RCOM pro&gram", linkFrame);
  rcomOption_->setObjectName(QString("Option%1").arg(rows + 1));
  rcomOption_->setGeometry(twips(240, 240, 2295, 255));
  mountOption_ = new QRadioButton("Palmtop mounted a&t", linkFrame);
  mountOption_->setObjectName(QString("Option%1").arg(rows + 2));
  mountOption_->setGeometry(twips(240, 600, 2295, 255));
  linkGroup->addButton(rcomOption_, 0);
  linkGroup->addButton(mountOption_, 1);
  rcomOption_->setChecked(true);
  text3_ = new QLineEdit(linkFrame);
  text3_->setObjectName("Text3");
  text3_->setGeometry(twips(2640, 570, 2415, 285));
  auto* browseMount = button(linkFrame, "Command5", "Bro&wse", twips(5160, 570, 1095, 285));
  connect(browseMount, &QPushButton::clicked, this, [this] {
    browse(text3_, "*");
    mountOption_->setChecked(true);
  });

  // As the controls stand on the screen: the two directories top to bottom,
  // each with its Browse; the models, the drive; then Cancel and OK, the
  // right-hand column top to bottom; then the link's frame under them all.
  std::vector<QWidget*> order = {text1_, browseMerrow, text2_, browseRcom};
  order.insert(order.end(), options_.begin(), options_.end());
  order.push_back(combo_);
  order.push_back(cancel);
  order.push_back(ok);
  order.insert(order.end(), {rcomOption_, mountOption_, text3_, browseMount});
  // Each call places one widget behind the one before it, so the chain has to run front to back.
  // With three models there are 14 widgets and 13 calls.
  for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);

  connect(browseMerrow, &QPushButton::clicked, this,
          [this] { browse(text1_, store::kStoreFileName.data()); });
  connect(browseRcom, &QPushButton::clicked, this, [this] { browse(text2_, rcomBrowsePattern()); });
  connect(ok, &QPushButton::clicked, this, &SetupDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &SetupDialog::reject);

  placeInScreenCentre(this, twipsSize(6990, linkTop + 1560), controlsExtent(this));
}

void SetupDialog::chooseLink(LinkKind link) {
  (link == LinkKind::Mount ? mountOption_ : rcomOption_)->setChecked(true);
}

LinkKind SetupDialog::chosenLink() const {
  return mountOption_->isChecked() ? LinkKind::Mount : LinkKind::Rcom;
}

void SetupDialog::fillDrives(PsionModel model) {
  combo_->clear();
  for (const palmtop::PalmtopDrive& drive : model->drives)
    combo_->addItem(displayText(drive.caption));
  combo_->setCurrentIndex(0);
}

// Checks the option at the model's place in palmtop::models(), then fills the drives itself,
// because setChecked does not emit the clicked signal that does so for the user. A null model
// unchecks the options and leaves the drive list as it stands.
void SetupDialog::chooseModel(PsionModel model) {
  if (!model) {
    // No option selected: the buttons are exclusive only while one is on.
    options_[0]->group()->setExclusive(false);
    for (QRadioButton* option : options_) option->setChecked(false);
    options_[0]->group()->setExclusive(true);
    return;
  }
  for (std::size_t i = 0; i < options_.size(); ++i)
    if (&palmtop::models()[i] == model) options_[i]->setChecked(true);
  fillDrives(model);
}

PsionModel SetupDialog::chosenModel() const {
  for (std::size_t i = 0; i < options_.size(); ++i)
    if (options_[i]->isChecked()) return &palmtop::models()[i];
  return nullptr;
}

// Drive flags count from 1 and list rows from 0, so flag 2 picks row 1. A flag of 0 or one beyond
// the list leaves no current row, which driveflag() reports as 0.
void SetupDialog::selectDrive(int driveflag) {
  if (driveflag >= 1 && driveflag <= combo_->count())
    combo_->setCurrentIndex(driveflag - 1);
  else
    combo_->setCurrentIndex(-1);
}

// The box is editable, so its text may no longer match the current row. Typed text that differs
// from that row's caption gives 0; row 1 shown unchanged gives 2.
int SetupDialog::driveflag() const {
  const int index = combo_->currentIndex();
  if (index < 0 || combo_->currentText() != combo_->itemText(index)) return 0;
  return index + 1;
}

void SetupDialog::browse(QLineEdit* target, const char* pattern) {
  if (const auto dir = browser_.browseDirectory(pattern)) target->setText(pathText(*dir));
}

// Returning before QDialog::accept() keeps the dialog open with the fields as typed. Only the
// Merrow directory is required here; empty RCOM and mount fields pass.
void SetupDialog::accept() {
  if (text1_->text().isEmpty()) {
    ui_.messageBox("Merrow directory not set", "File location", BoxIcon::Stop);
    return;
  }
  QDialog::accept();
}

void SetupDialog::closeEvent(QCloseEvent* event) {
  // Remembered so that runSetup can destroy the dialog once exec() has returned, not while it is
  // still handling this event.
  closedByFrame_ = true;
  QDialog::closeEvent(event);  // rejects: the showing counts as cancelled
}

// The dialog is built from *browser_, so browser_ has to be declared before dialog_ in the class:
// members are initialised in declaration order, whatever the order here.
SetupFlow::SetupFlow(AppState& state, Ui& ui, QWidget* parent,
                     std::function<void(bool)> rcomButtons)
    : state_(state),
      ui_(ui),
      parent_(parent),
      rcomButtons_(std::move(rcomButtons)),
      browser_(std::make_unique<DirectoryBrowser>(parent, state.programDir)),
      dialog_(std::make_unique<SetupDialog>(ui, *browser_, parent)) {}

SetupFlow::~SetupFlow() = default;

void SetupFlow::runSetup(SetupForm form) {
  if (!dialog_) dialog_ = std::make_unique<SetupDialog>(ui_, *browser_, parent_);
  SetupDialog& dialog = *dialog_;
  const bool command = form == SetupForm::SetupCommand;

  // Only the SetupCommand form refreshes the three paths; otherwise the fields keep what the
  // dialog last held, or are empty in a new one.
  if (command) {
    // When there is none, the current settings stand; one that cannot be
    // read is told, and the current settings stand too.
    if (const platform::Result<SettingsFile> read = readSettingsFile(state_); !read)
      ui_.messageBox(read.reason(), "MerPsion Setup", BoxIcon::Exclamation);
    dialog.merrowText()->setText(pathText(directoryInUse(state_)));
    dialog.rcomText()->setText(pathText(state_.settings.rcomdir));
    dialog.mountText()->setText(pathText(state_.settings.mountdir));
  }
  dialog.chooseLink(state_.settings.link);
  // The model goes before the drive: it refills the list and makes row 0 current, which would undo
  // an earlier selectDrive().
  dialog.chooseModel(modelOf(state_.settings));
  dialog.selectDrive(state_.settings.driveflag);

  const bool confirmed = dialog.exec() == QDialog::Accepted;
  // After the reset, dialog refers to a destroyed object. The close box rejects, so confirmed is
  // false then and the block below does not read from it.
  if (dialog.closedByFrame()) dialog_.reset();  // destroyed; the next use makes it anew

  if (confirmed) {
    SetupChoice choice;
    choice.merrowText = pathBytes(dialog.merrowText()->text());
    choice.rcomText = pathBytes(dialog.rcomText()->text());
    choice.model = dialog.chosenModel();
    choice.driveflag = dialog.driveflag();
    choice.link = dialog.chosenLink();
    choice.mountText = pathBytes(dialog.mountText()->text());
    const platform::Status applied = applySetup(state_, choice);
    // Looks at the settings as applySetup left them, so it has to follow that call; it also runs
    // when applySetup reports a failure.
    if (command && rcomButtons_) rcomButtons_(linkIsSetUp(state_.settings));
    if (!applied) ui_.messageBox(applied.reason(), "MerPsion Setup", BoxIcon::Stop);
  }
  // Runs for the SetupCommand form whether the dialog was confirmed or cancelled.
  if (command) formStorePath(state_);
}

}  // namespace merpsion::gui
