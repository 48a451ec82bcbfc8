// CInfo2Family: the one processor design of the Info2 products. It turns each
// record of a package into a per-stock news entry (".rid" index and ".txt"
// text) or removes one (delete records); the product-7 variant also keeps the
// market announcement indexes, the day's special news, the Hong Kong news
// and the texts of the two market-index codes, and rebuilds the announcement
// indexes once a day. What differs between the products is TInfo2Variant.
//
// Thread safety: used only by the product's own worker thread.
#ifndef PRODUCTS_INFO2_INFO2FAMILY_H
#define PRODUCTS_INFO2_INFO2FAMILY_H

#include <cstdint>
#include <string>

#include "product/Package.h"
#include "product/ProductBase.h"
#include "products/info2/Info2Variants.h"

class CInfo2Family : public CProductBase {
 public:
  const TInfo2Variant& Variant() const { return variant_; }
  bool AnnouncementsEnabled() const { return ggxx_; }
  uint32_t LastRebuildDate() const { return lastRebuild_; }

 protected:
  explicit CInfo2Family(const TInfo2Variant& variant);

  void ProcessItem(const uint8_t* item, size_t length) override;
  void OnPackageLoaded() override;

 private:
  // Where one processor writes: directory, Market value; ok false when the
  // market character is not one of the processor's.
  struct TTarget {
    bool ok = false;
    std::string dir;
    uint8_t market = 0;
  };

  void DispatchContent(const TItemHead& head, const std::string& code);
  TTarget StockTarget(char marketChar) const;
  // The common checks; codeIsName: the code becomes a file name.
  bool CheckRecord(const TItemHead& head, const std::string& code, const TTarget& target,
                   bool codeIsName, uint32_t* serialId);
  int DoInfo2(const TItemHead& head, const std::string& code);
  int DoAnnouncement(const TItemHead& head, const std::string& code);
  int DoSpecialNews(const TItemHead& head, const std::string& code);
  int DoHkNews(const TItemHead& head, const std::string& code);
  int DoDeleteFile(const TDeleteItem& record);
  std::string TrimCode(const std::string& code) const;

  const TInfo2Variant& variant_;
  bool ggxx_ = true;
  uint32_t lastRebuild_ = 20000101;
  std::string specialDir_, hkDir_, shAnnounceDir_, szAnnounceDir_;
};

#endif  // PRODUCTS_INFO2_INFO2FAMILY_H
