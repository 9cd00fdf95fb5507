#include "languages/FormTexts.h"

#include <algorithm>
#include <iterator>

namespace quorix {

namespace {

constexpr FormText kFormTexts[] = {
    {"frmMain", "frmMain", "Caption", "Velmara [Quorix]"},
    {"frmMain", "Image1", "AccessibleName", "Velmara Quorix logo"},
    {"frmMain", "ButtonVccOn", "Caption", "ON"},
    {"frmMain", "ButtonVccOff", "Caption", "OFF"},
    {"frmMain", "ShapeStatus", "AccessibleName", "Status lamp"},
    {"frmMain", "PageControl1", "AccessibleName", "Commands"},
    {"frmMain", "SingleFile", "Caption", "Single File"},
    {"frmMain", "ButtonS_ECU", "Caption", "Read ECU"},
    {"frmMain", "ButtonP_ECU", "Caption", "Write ECU"},
    {"frmMain", "ButtonExport", "Caption", "Export..."},
    {"frmMain", "ButtonCompare", "Caption", "Compare"},
    {"frmMain", "ButtonCompare", "AccessibleName", "Compare the ECU with a file"},
    {"frmMain", "Advanced", "Caption", "Advanced"},
    {"frmMain", "ButtonS_BL", "Caption", "Read External Flash"},
    {"frmMain", "ButtonP_BL", "Caption", "Write External Flash"},
    {"frmMain", "ButtonS_555", "Caption", "Read Internal Flash"},
    {"frmMain", "ButtonP_555", "Caption", "Write Internal Flash"},
    {"frmMain", "ButtonS_Serial", "Caption", "Read Serial EEPROM"},
    {"frmMain", "ButtonP_Serial", "Caption", "Write Serial EEPROM"},
    {"frmMain", "LabelEncryption", "Caption", "EDC16 Encryption Enabled"},
    {"frmMain", "TabSheetOpzioni", "Caption", "Options"},
    {"frmMain", "GroupBoxUSB", "Caption", "USB Speed"},
    {"frmMain", "TrackBarUsb", "AccessibleName", "USB speed, from fast to slow"},
    {"frmMain", "LabelFast", "Caption", "Fast"},
    {"frmMain", "LabelSlow", "Caption", "Slow"},
    {"frmMain", "Edc16Cript", "Caption", "Read/Write Am29bl802c files with EDC16 encryption"},
    {"frmMain", "Edc16Bulk", "Caption", "Bulk Erase Mpc5xx"},
    {"frmMain", "KeepReplacedData", "Caption", "Keep the replaced data before writing"},
    {"frmMain", "KeepReplacedData", "AccessibleName", "Keep the replaced data before writing"},
    {"frmMain", "ButtonClear", "Caption", "Clear Screen"},
    {"frmMain", "Report", "AccessibleName", "Report log"},
    {"frmMain", "CGaugeProgram", "AccessibleName", "Step progress"},
    // It starts again for each memory of Read ECU and Write ECU.
    {"frmMain", "CGaugeSave", "AccessibleName", "Memory progress"},
    {"frmMain", "StatusText", "AccessibleName", "Status"},
    {"frmMain", "ButtonStop", "Caption", "Stop"},
    {"frmMain", "File1", "Caption", "File"},
    {"frmMain", "DetectAdapter1", "Caption", "Detect Adapter"},
    {"frmMain", "Exit1", "Caption", "Exit"},
    {"frmMain", "Languages1", "Caption", "Languages"},
    {"frmMain", "N1", "Caption", "?"},
    {"frmMain", "Informazionisoftware1", "Caption", "About"},
    {"frmMain", "SitoWeb1", "Caption", "Velmara Home Page"},

    {"AboutBox", "AboutBox", "Caption", "About"},
    {"AboutBox", "ProductName", "Caption", "Velmara Quorix"},
    {"AboutBox", "ProgramIcon", "AccessibleName", "Velmara Quorix logo"},
    {"AboutBox", "OKButton", "Caption", "OK"},

    {"frmSaveECUFile", "frmSaveECUFile", "Caption", "Save ECU Data"},
    {"frmSaveECUFile", "GroupBoxVehicle", "Caption", "  Vehicle Info  "},
    {"frmSaveECUFile", "LabelMarca", "Caption", "Brand"},
    {"frmSaveECUFile", "LabelModello", "Caption", "Model"},
    {"frmSaveECUFile", "LabelVersione", "Caption", "Version"},
    {"frmSaveECUFile", "LabelTarga", "Caption", "License Plate"},
    {"frmSaveECUFile", "LabelTelaio", "Caption", "Chassis Number"},
    {"frmSaveECUFile", "LabelImpianto", "Caption", "System Type"},
    {"frmSaveECUFile", "LabelMotore", "Caption", "Engine Type"},
    {"frmSaveECUFile", "GroupBoxEcu", "Caption", "  ECU Info  "},
    {"frmSaveECUFile", "LabelEcu", "Caption", "Family"},
    {"frmSaveECUFile", "LabelHW", "Caption", "ECU HW"},
    {"frmSaveECUFile", "LabelSW", "Caption", "ECU SW"},
    {"frmSaveECUFile", "LabelUPGSW", "Caption", "ECU UPG SW"},
    {"frmSaveECUFile", "LabelRicambio", "Caption", "Spare Part Number"},
    {"frmSaveECUFile", "LabelMicrocontroller", "Caption", "Microcontroller"},
    {"frmSaveECUFile", "LabelExternalFlash", "Caption", "ExternalFlash"},
    {"frmSaveECUFile", "GroupBoxCustomer", "Caption", "  Customer Info  "},
    {"frmSaveECUFile", "LabelNome", "Caption", "Customer Name"},
    {"frmSaveECUFile", "LabelCognome", "Caption", "Customer Surname"},
    {"frmSaveECUFile", "LabelDate", "Caption", "Date"},
    {"frmSaveECUFile", "LabelTime", "Caption", "Time"},
    {"frmSaveECUFile", "LabelNote", "Caption", "Notes"},
    {"frmSaveECUFile", "chkModified", "Caption", "Modified ECU File"},
    {"frmSaveECUFile", "ButtonGetInfo", "Caption", "Get Info From ..."},
    {"frmSaveECUFile", "GroupBoxView", "Caption", "  View ...  "},
    {"frmSaveECUFile", "OriginalData", "Caption", "Original Data"},
    {"frmSaveECUFile", "UpdatedData", "Caption", "Updated Data"},
    {"frmSaveECUFile", "ButtonContinue", "Caption", "Save Data"},
    {"frmSaveECUFile", "EditMarca", "AccessibleName", "Brand"},
    {"frmSaveECUFile", "EditModello", "AccessibleName", "Model"},
    {"frmSaveECUFile", "EditVersione", "AccessibleName", "Version"},
    {"frmSaveECUFile", "EditTarga", "AccessibleName", "License Plate"},
    {"frmSaveECUFile", "EditTelaio", "AccessibleName", "Chassis Number"},
    {"frmSaveECUFile", "EditImpianto", "AccessibleName", "System Type"},
    {"frmSaveECUFile", "EditMotore", "AccessibleName", "Engine Type"},
    {"frmSaveECUFile", "EditEcu", "AccessibleName", "Family"},
    {"frmSaveECUFile", "EditHW", "AccessibleName", "ECU HW"},
    {"frmSaveECUFile", "EditSW", "AccessibleName", "ECU SW"},
    {"frmSaveECUFile", "EditUPGSW", "AccessibleName", "ECU UPG SW"},
    {"frmSaveECUFile", "EditRicambio", "AccessibleName", "Spare Part Number"},
    {"frmSaveECUFile", "eMicrocontroller", "AccessibleName", "Microcontroller"},
    {"frmSaveECUFile", "eExternalFlash", "AccessibleName", "External Flash"},
    {"frmSaveECUFile", "EditNome", "AccessibleName", "Customer Name"},
    {"frmSaveECUFile", "EditCognome", "AccessibleName", "Customer Surname"},
    {"frmSaveECUFile", "EditDate", "AccessibleName", "Date"},
    {"frmSaveECUFile", "EditTime", "AccessibleName", "Time"},
    {"frmSaveECUFile", "MemoNote", "AccessibleName", "Notes"},

    {"frmExportECU", "frmExportECU", "Caption", "Export From single file"},
    {"frmExportECU", "LabelInfo", "Caption", "File Info:"},
    {"frmExportECU", "MemoInfo", "AccessibleName", "File information"},
    {"frmExportECU", "LabelFilename", "Caption", "Current Filename:"},
    {"frmExportECU", "EditFilename", "AccessibleName", "Current file name"},
    {"frmExportECU", "ButtonChangeFile", "Caption", "Change File"},
    {"frmExportECU", "GroupBoxExport", "Caption", "  Export File...  "},
    {"frmExportECU", "ButtonExportAM29BL", "Caption", "External Flash"},
    {"frmExportECU", "ButtonExport555", "Caption", "Internal Flash"},
    {"frmExportECU", "ButtonExportSerial", "Caption", "Serial EEPROM"},
    {"frmExportECU", "LabelEncryption", "Caption", "EDC16 Encryption Enabled"},
    {"frmExportECU", "SaveEcuData", "Caption", "Change File Data"},
    {"frmExportECU", "ButtonClose", "Caption", "Close"},

    {"frmCompare", "frmCompare", "Caption", "Compare"},
    {"frmCompare", "LabelFilename", "Caption", "Compared file:"},
    {"frmCompare", "EditFilename", "AccessibleName", "Compared file name"},
    {"frmCompare", "ButtonClose", "Caption", "Close"},

    {"frmSelectEcuFamily", "frmSelectEcuFamily", "Caption", "Select ECU Family"},
    {"frmSelectEcuFamily", "MemoWarning", "AccessibleName", "Warning"},
    {"frmSelectEcuFamily", "ComboBoxFamilies", "AccessibleName", "ECU family"},
    {"frmSelectEcuFamily", "ButtonOk", "Caption", "Ok"},
};

}  // namespace

std::span<const FormText> FormTexts() { return kFormTexts; }

std::optional<std::string_view> DesignedText(std::string_view form, std::string_view component,
                                             std::string_view property) {
  const auto found = std::find_if(std::begin(kFormTexts), std::end(kFormTexts), [&](const FormText& text) {
    return text.form == form && text.component == component && text.property == property;
  });
  if (found == std::end(kFormTexts)) return std::nullopt;
  return found->english;
}

}  // namespace quorix
