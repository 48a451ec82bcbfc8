// Inspection of an installation's files for operators: index files (any of
// the terminal's 16-byte-header, 256-byte-entry indexes: .idx, .f10, .F10,
// .hid, .rid, ...), the texts they point to, package files, log files, and a
// consumer-lag view of a whole installation (per product: enabled, downloaded
// "Index", processed "Findex", packages waiting, the day's error-log entries).
// GBK texts are converted to UTF-8 for the terminal (iconv); bytes that do not
// convert are shown as \xNN.
//
// Every function writes a human-readable report into *out and returns 0, or
// returns -1 with the reason in *out.
//
// Thread safety: InspectStatus briefly overrides the program path of
// app/Paths.h and must not run beside the program's own threads; the others
// are plain functions.
#ifndef PRODUCT_INSPECT_H
#define PRODUCT_INSPECT_H

#include <string>

std::string GbkToUtf8(const std::string& gbk);

int InspectIndex(const std::string& path, std::string* out);
// The text of entry n (1-based) of an index, read from the text file named in
// the entry, in the index's directory.
int InspectText(const std::string& indexPath, int n, std::string* out);

enum class EPackageHead { kAuto, kStandard, kLongCode, kExtended, kFile };
// kAuto picks the head from a "P<n>/" folder in the path (standard when none).
int InspectPackage(const std::string& path, EPackageHead head, std::string* out);

int InspectLog(const std::string& path, std::string* out);

// dir is the program directory (where dovizovu lies) or the installation root
// above it ("bin/" below it). workDir is the program's working directory
// (where "dvf10.ini" lies); empty: the current directory when it holds one,
// else the first "dvf10.ini" found two or three levels below the root.
// lastErrors: how many of the day's error-log entries to show.
int InspectStatus(const std::string& dir, const std::string& workDir, int lastErrors, std::string* out);

#endif  // PRODUCT_INSPECT_H
