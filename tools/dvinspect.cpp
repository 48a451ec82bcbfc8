// dvinspect: looks into an installation's files for operators. GBK texts are
// shown as UTF-8.
//
//   dvinspect index FILE                 header and entries of an index file
//   dvinspect text INDEXFILE N           the text of entry N (1-based)
//   dvinspect package FILE [--head standard|long|extended|file]
//   dvinspect log FILE                   a log or error-log file
//   dvinspect status DIR [--work WORKDIR] [--errors N]
//                                        per product: Enable, Index, Findex,
//                                        packages waiting, the day's errors
#include <cstdio>
#include <cstdlib>
#include <string>

#include "product/Inspect.h"

namespace {

int Usage() {
  fprintf(stderr,
          "usage: dvinspect index FILE\n"
          "       dvinspect text INDEXFILE N\n"
          "       dvinspect package FILE [--head standard|long|extended|file]\n"
          "       dvinspect log FILE\n"
          "       dvinspect status PROGRAM-DIR-OR-ROOT [--work WORKDIR] [--errors N]\n");
  return 2;
}

int Report(int result, const std::string& out) {
  if (result != 0) {
    fprintf(stderr, "dvinspect: %s\n", out.c_str());
    return 1;
  }
  fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string cmd = argv[1];
  std::string out;
  if (cmd == "index" && argc == 3) return Report(InspectIndex(argv[2], &out), out);
  if (cmd == "log" && argc == 3) return Report(InspectLog(argv[2], &out), out);
  if (cmd == "text" && argc == 4) {
    char* end = nullptr;
    const long n = strtol(argv[3], &end, 10);
    if (end == argv[3] || *end != '\0') return Usage();
    return Report(InspectText(argv[2], int(n), &out), out);
  }
  if (cmd == "package" && (argc == 3 || argc == 5)) {
    EPackageHead head = EPackageHead::kAuto;
    if (argc == 5) {
      const std::string opt = argv[3], v = argv[4];
      if (opt != "--head") return Usage();
      if (v == "standard") head = EPackageHead::kStandard;
      else if (v == "long") head = EPackageHead::kLongCode;
      else if (v == "extended") head = EPackageHead::kExtended;
      else if (v == "file") head = EPackageHead::kFile;
      else return Usage();
    }
    return Report(InspectPackage(argv[2], head, &out), out);
  }
  if (cmd == "status") {
    std::string work;
    int errors = 5;
    for (int i = 3; i < argc; ++i) {
      const std::string a = argv[i];
      if (a == "--work" && i + 1 < argc) work = argv[++i];
      else if (a == "--errors" && i + 1 < argc) errors = atoi(argv[++i]);
      else return Usage();
    }
    return Report(InspectStatus(argv[2], work, errors, &out), out);
  }
  return Usage();
}
