// Etc-file product: resolves the target of the one file item of a package
// and writes the content there whole.
#include "products/etcfile/EtcFileProduct.h"

#include <string>

#include "app/ConsoleOut.h"
#include "app/Log.h"
#include "products/etcfile/EtcFileItem.h"
#include "products/reportforms/DeliverFile.h"
#include "utilib/IniFile.h"
#include "utilib/MFile.h"

namespace {

const char kOpenError[] = "DoEtcFile, mFile(%s) Open error(%d)! ";
const char kWriteError[] = "DoEtcFile, mFile(%s) Write error(%d)! ";

TProductSpec EtcFileSpec() {
  TProductSpec spec;
  spec.productNo = 13;
  spec.settingsNo = 13;
  spec.secondInstallNo = 0;
  spec.singleItem = true;
  return spec;
}

}  // namespace

// The base is read once, here; a later change to the ini file reaches only a product constructed
// after it.
CEtcFileProduct::CEtcFileProduct() : CProductBase(EtcFileSpec()) {
  mBaseDir = ReadIniText("././dvf10.ini", "PRODUCTMAIN", "mlpath", "/home/tessaron/main/", 255)
                 .c_str();
}

void CEtcFileProduct::ProcessItem(const uint8_t* item, size_t length) { DoEtcFile(item, length); }

// Turns the delivery outcome into the product's return codes and logs each failure with the full
// path and the code from DeliverWholeFile.
int CEtcFileProduct::Deliver(const char* path, const void* data, size_t length) {
  TDeliverOutcome out = DeliverWholeFile(path, data, length);
  if (out.result == EDeliverResult::kOpenFailed) {
    ReportErrorf(-701, kOpenError, path, out.code);
    return -701;
  }
  if (out.result == EDeliverResult::kWriteFailed) {
    ReportErrorf(-702, kWriteError, path, out.code);
    return -702;
  }
  return 0;
}

// Runs parse, target directory, redirection and delivery in that order. Refused items return
// before any directory is created.
int CEtcFileProduct::DoEtcFile(const uint8_t* item, size_t length) {
  TEtcFileItem file;
  switch (ParseEtcFileItem(item, length, &file)) {
    case EEtcParse::kIgnored:
      return -1;
    case EEtcParse::kMalformed:
    case EEtcParse::kUnsafe:
      // A refused item has no resolved target, so the log shows the bare name, with -1 in place of
      // a delivery code.
      ReportErrorf(-701, kOpenError, file.name.c_str(), -1);
      return -701;
    case EEtcParse::kOk:
      break;
  }

  std::string dir = EtcTargetDirectory(mBaseDir.c_str(), file.directory);
  // This comes before the redirection, so the directory named in the item is created even for a
  // redirected file, while the redirection's own directory is not and must already exist.
  CreateDirectories(dir.c_str());
  MString name(file.name.c_str());
  name.MakeLower();
  const std::string lowerName = name.c_str();
  dir = EtcRedirect(lowerName, dir);
  const std::string path = dir + lowerName;

  if (lowerName != "zxmenu.ini") {
    WriteLog(3, path);
    return Deliver(path.c_str(), file.content, file.contentLength);
  }

  // The news menu: its paths are rewritten for this terminal's tree.
  WriteLog(3, "zxmenu.ini");
  // The content is a read-only view into the package, so the rewrite needs a copy. Building it
  // from pointer and length keeps NUL bytes.
  std::string menu(reinterpret_cast<const char*>(file.content), file.contentLength);
  RewriteMenuPaths(&menu);
  WriteLog(3, path);
  ConsolePrintf("%s\r\n", path.c_str());
  return Deliver(path.c_str(), menu.data(), menu.size());
}
