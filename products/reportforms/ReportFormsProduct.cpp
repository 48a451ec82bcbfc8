// Report forms: one full item, one whole file in the "sh" directory.
#include "products/reportforms/ReportFormsProduct.h"

#include "product/SafeName.h"
#include "products/reportforms/DeliverFile.h"

namespace {

TProductSpec ReportFormsSpec() {
  TProductSpec spec;
  spec.productNo = 11;
  spec.settingsNo = 11;
  spec.secondInstallNo = 11;
  spec.dirKeys = {{"shpath", "sysdata/tnzx/hdbb/"}, {"szpath", "sysdata/tnzx/hdbb/"}};
  return spec;
}

// A name the product may write: one path component, and no ".." anywhere in
// it (a title is never meant to step between directories).
bool IsDeliverableName(const std::string& name) {
  return IsSafeFileName(name) && name.find("..") == std::string::npos;
}

}  // namespace

CReportFormsProduct::CReportFormsProduct() : CProductBase(ReportFormsSpec()) {}

std::string CReportFormsProduct::FileNameOf(const std::string& rawTitle) {
  std::string name = TrimRight(rawTitle);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return name;
}

void CReportFormsProduct::ProcessItem(const uint8_t* item, size_t length) {
  TItemHead head;
  if (!ParseItemHead(EItemHead::kStandard, item, length, &head)) return;  // 125 bytes or fewer
  DoReportForms(head);
}

int CReportFormsProduct::DoReportForms(const TItemHead& head) {
  const std::string name = FileNameOf(head.RawTitle);
  const std::string path = PrimaryDir(kDirSh) + name;
  if (!IsDeliverableName(name)) {
    ReportErrorf(-701, "DoReportForms, mFile(%s) Open error(%d)! ", path.c_str(), -1);
    return -701;
  }
  TDeliverOutcome out = DeliverWholeFile(path, head.Data, head.DataLength);
  if (out.result == EDeliverResult::kOpenFailed) {
    ReportErrorf(-701, "DoReportForms, mFile(%s) Open error(%d)! ", path.c_str(), out.code);
    return -701;
  }
  if (out.result == EDeliverResult::kWriteFailed) {
    ReportErrorf(-702, "DoReportForms, mFile(%s) Write error(%d)! ", path.c_str(), out.code);
    return -702;
  }
  return 0;
}
