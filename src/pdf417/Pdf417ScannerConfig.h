// CDlgPDFScannerConfig: the scanner set-up dialog ("Configuração do
// Scanner", resource 7002), where the user picks the scanner's serial port.
// The other settings it shows are fixed: the reading always runs at 115200
// baud, 8 data bits, no parity, one stop bit.
//
//   control  label            list
//   7010     "Porta Serial:"  "COM1" .. "COM4" (from the resource)
//   7016     "Marca/Modelo:"  "PSC IMAGER 8000"
//   7017     "Velocidade:"    "115200"
//   7018     "DataBits:"      "8"
//   7019     "Paridade:"      "Nenhuma"
//   7020     "StopBits:"      "1"
//
// Every box is a sorted drop-down list with an edit field, so a port name
// may also be typed. The dialog opens on the first entry of every list
// ("COM1" whatever port is stored); after OK the members hold the texts of
// the boxes. Buttons: OK (1) and "Cancelar" (2).
#pragma once

#include <string>

#include "platform/Dialog.h"

class CDlgPDFScannerConfig : public platform::CDialog {
 public:
  static constexpr int kResourceId = 7002;
  static constexpr int kPortBox = 7010;
  static constexpr int kModelBox = 7016;
  static constexpr int kSpeedBox = 7017;
  static constexpr int kDataBitsBox = 7018;
  static constexpr int kParityBox = 7019;
  static constexpr int kStopBitsBox = 7020;

  explicit CDlgPDFScannerConfig(platform::CDialog* parent);

  std::string portText;
  std::string modelText;
  std::string dataBitsText;
  std::string parityText;
  std::string speedText;
  std::string stopBitsText;

 protected:
  void CreateControls() override;
  void DoDataExchange(bool save) override;
  bool OnInitDialog() override;
  void OnOK() override;
};
