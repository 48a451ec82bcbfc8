// Loading and saving the feed switches and days of the news product.
#include "products/zixun/ZixunFeeds.h"

#include <string>

#include "utilib/IniFile.h"

namespace {

const char kParamIni[] = "././dvparam.ini";

// A feed switch: on when it reads 1; a missing (or empty) key is written as
// "1" and counts as on.
bool LoadSwitch(const char* section) {
  std::string text = ReadIniText(kParamIni, section, "Enable", "");
  if (text.empty()) {
    WriteIniText(kParamIni, section, "Enable", "1");
    return true;
  }
  return ReadIniNumber(kParamIni, section, "Enable", 1) == 1;
}

}  // namespace

void TZixunFeedSettings::Load(int today) {
  brokerOn = LoadSwitch("INFO74");
  generalOn = LoadSwitch("INFO77");
  brokerDay = ReadIniNumber(kParamIni, "INFO74", "LastDate", 20070101);
  generalDay = ReadIniNumber(kParamIni, "INFO77", "LastDate", 20070101);
  if (brokerDay == 0 || generalDay == 0) {
    brokerDay = generalDay = today;
    SaveDays();
  }
}

void TZixunFeedSettings::SaveDays() const {
  WriteIniText(kParamIni, "INFO74", "LastDate", std::to_string(brokerDay));
  WriteIniText(kParamIni, "INFO77", "LastDate", std::to_string(generalDay));
}
