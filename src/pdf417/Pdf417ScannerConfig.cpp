/*
 * Fills the boxes of the scanner set-up dialog and moves their texts to and from the string
 * members through one table of control and member pairs. A run builds the controls, writes the
 * members into the boxes, adds the fixed entries and selects the first one of each list. OK copies
 * the box texts back before the dialog ends.
 */
#include "pdf417/Pdf417ScannerConfig.h"

#include "platform/MessageBox.h"

namespace {

struct TextBinding {
  int control;
  std::string CDlgPDFScannerConfig::*member;
};

// The order in which the texts are exchanged.
constexpr TextBinding kTexts[] = {
    {CDlgPDFScannerConfig::kPortBox, &CDlgPDFScannerConfig::portText},
    {CDlgPDFScannerConfig::kModelBox, &CDlgPDFScannerConfig::modelText},
    {CDlgPDFScannerConfig::kDataBitsBox, &CDlgPDFScannerConfig::dataBitsText},
    {CDlgPDFScannerConfig::kParityBox, &CDlgPDFScannerConfig::parityText},
    {CDlgPDFScannerConfig::kSpeedBox, &CDlgPDFScannerConfig::speedText},
    {CDlgPDFScannerConfig::kStopBitsBox, &CDlgPDFScannerConfig::stopBitsText},
};

}  // namespace

CDlgPDFScannerConfig::CDlgPDFScannerConfig(platform::CDialog* parent) : platform::CDialog(kResourceId, parent) {}

void CDlgPDFScannerConfig::CreateControls() {
  // The flag must be set before entries are added, because AddItem places only the new entry and
  // never reorders the list.
  for (const TextBinding& b : kTexts) Control(b.control).sorted = true;
  for (const char* port : {"COM1", "COM2", "COM3", "COM4"}) AddItem(kPortBox, port);
}

void CDlgPDFScannerConfig::DoDataExchange(bool save) {
  for (const TextBinding& b : kTexts) {
    if (save) {
      this->*b.member = ControlText(b.control);
    } else {
      SetControlText(b.control, this->*b.member);
    }
  }
}

bool CDlgPDFScannerConfig::OnInitDialog() {
  platform::CDialog::OnInitDialog();
  AddItem(kModelBox, "PSC IMAGER 8000");
  AddItem(kDataBitsBox, "8");
  AddItem(kStopBitsBox, "1");
  AddItem(kSpeedBox, "115200");
  AddItem(kParityBox, "Nenhuma");
  // This replaces the texts that the base initialisation has just copied from the members.
  for (int box : {kDataBitsBox, kStopBitsBox, kSpeedBox, kParityBox, kModelBox, kPortBox}) SelectItem(box, 0);
  return true;
}

void CDlgPDFScannerConfig::OnOK() {
  UpdateData(true);
  EndDialog(platform::IDOK);
}
