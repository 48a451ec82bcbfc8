// The sample feed (see SampleFeed.h). Each product gets two to five records
// of one to four items, laid out as its processor expects them; the comments
// name where the terminal shows them.
#include "download/SampleFeed.h"

#include <cstdio>
#include <cstring>

#include "product/IndexFormat.h"
#include "product/Package.h"

namespace {

const std::string kMarker("\x01\x02\x03\x04", 4);

std::string Pad(const std::string& v, size_t width, char pad) {
  std::string s = v.substr(0, width);
  s.resize(width, pad);
  return s;
}

std::string HeadStart(const TFeedItem& f, bool longCode) {
  std::string s;
  s += Pad(std::to_string(f.serial), 12, ' ');
  s += f.market;
  s += Pad(f.code, longCode ? 30 : 6, '\0');
  s += Pad(f.titleId, 2, ' ');
  s += Pad(f.date, 8, ' ') + Pad(f.time, 6, ' ') + Pad(f.date, 8, ' ') + Pad(f.time, 6, ' ');
  s += Pad(f.title, 64, '\0');
  return s;
}

std::string TimeAt(int minute) {
  char buf[16];
  snprintf(buf, sizeof buf, "%02d%02d00", 9 + minute / 60, minute % 60);
  return buf;
}

// Builds the records of one product: Item() collects the items of the record
// being built, Next() closes it.
class CRecords {
 public:
  CRecords(int product, int ymd, std::vector<std::string>* out)
      : product_(product), date_(std::to_string(ymd)), out_(out) {}
  ~CRecords() { Next(); }

  TFeedItem Base(char market, const std::string& code, const std::string& titleId,
                 const std::string& title, const std::string& data) {
    TFeedItem f;
    f.serial = product_ * 1000 + ++counter_;
    f.market = market;
    f.code = code;
    f.titleId = titleId;
    f.date = date_;
    f.time = TimeAt(counter_);
    f.title = title;
    f.data = data;
    return f;
  }
  long LastSerial() const { return product_ * 1000 + counter_; }
  void Standard(char market, const std::string& code, const std::string& titleId,
                const std::string& title, const std::string& data) {
    items_.push_back(FeedStandardItem(Base(market, code, titleId, title, data)));
  }
  void Long(char market, const std::string& code, const std::string& titleId,
            const std::string& title, const std::string& data) {
    items_.push_back(FeedStandardItem(Base(market, code, titleId, title, data), true));
  }
  void Extended(char market, const std::string& code, const std::string& titleId,
                const std::string& classCode, const std::string& title, const std::string& data) {
    TFeedItem f = Base(market, code, titleId, title, data);
    f.classCode = classCode;
    items_.push_back(FeedExtendedItem(f));
  }
  void Raw(const std::string& item) { items_.push_back(item); }
  void Next() {
    if (!items_.empty()) out_->push_back(FeedPackage(items_));
    items_.clear();
  }

 private:
  int product_;
  std::string date_;
  std::vector<std::string>* out_;
  std::vector<std::string> items_;
  int counter_ = 0;
};

std::string Lines(std::initializer_list<const char*> lines) {
  std::string s;
  for (const char* l : lines) s += std::string(l) + "\r\n";
  return s;
}

// 18-byte menu item of the per-stock news menu (product 4).
std::string StockMenuItem(char market, const std::string& code, int number, const std::string& date) {
  char num[12];
  snprintf(num, sizeof num, "%02d", number);
  return std::string(1, market) + Pad(code, 6, ' ') + " " + num + Pad(date, 8, ' ');
}

// 18-byte column item of the news column menu (product 10).
std::string ColumnItem(int number, const std::string& name) {
  char num[12];
  snprintf(num, sizeof num, "%02d", number);
  return num + Pad(name, 16, ' ');
}

void F10Family(TFeed& feed, int ymd) {
  {  // Product 1: F10 of Shanghai, Shenzhen and the third market (one slot per title number).
    CRecords r(1, ymd, &feed.records[1]);
    r.Standard('0', "600000", "01", "公司概况", Lines({"【公司概况】", "公司名称：示例银行股份有限公司", "所属行业：银行"}));
    r.Standard('0', "600000", "02", "股本结构", Lines({"【股本结构】", "总股本：293.52亿股", "流通A股：293.52亿股"}));
    r.Standard('1', "000001", "01", "公司概况", Lines({"【公司概况】", "公司名称：示例深市银行股份有限公司"}));
    r.Next();
    r.Standard('0', "600000", "01", "公司概况", Lines({"【公司概况】", "公司名称：示例银行股份有限公司", "所属行业：银行", "（今日更新）"}));
    r.Standard('1', "000001", "03", "财务摘要", Lines({"【财务摘要】", "每股收益：0.62元", "净资产收益率：2.85%"}));
    r.Next();
    r.Standard('4', "000300", "01", "指数简介", Lines({"【指数简介】", "沪深300指数由沪深市场中规模大、流动性好的300只证券组成。"}));
  }
  {  // Product 18: NEEQ F10.
    CRecords r(18, ymd, &feed.records[18]);
    r.Standard('0', "430047", "01", "公司概况", Lines({"【公司概况】", "公司名称：示例新三板科技股份有限公司", "挂牌日期：2009-01-16"}));
    r.Next();
    r.Standard('0', "430047", "02", "股东研究", Lines({"【股东研究】", "股东户数：1852户"}));
    r.Standard('0', "831010", "01", "公司概况", Lines({"【公司概况】", "公司名称：示例精密制造股份有限公司"}));
  }
  {  // Product 21: Hong Kong F10; the code arrives blank-padded and is trimmed.
    CRecords r(21, ymd, &feed.records[21]);
    r.Standard('5', "00700 ", "01", "公司概况", Lines({"【公司概况】", "公司名称：示例控股有限公司", "上市地点：香港联合交易所"}));
    r.Standard('5', "09988 ", "01", "公司概况", Lines({"【公司概况】", "公司名称：示例集团控股有限公司"}));
    r.Next();
    r.Standard('5', "00700 ", "02", "财务数据", Lines({"【财务数据】", "营业额（港元）：1,620亿"}));
  }
  {  // Product 15: option F10 with 30-character contract codes.
    CRecords r(15, ymd, &feed.records[15]);
    r.Long('0', "10006217", "01", "合约资料", Lines({"【合约资料】", "标的：50ETF", "行权价：2.600", "到期月份：当月"}));
    r.Long('1', "90000512", "01", "合约资料", Lines({"【合约资料】", "标的：300ETF(深)", "行权价：3.900"}));
    r.Next();
    r.Long('6', "IO2406-C-3600", "01", "合约资料", Lines({"【合约资料】", "标的：沪深300指数", "行权价：3600"}));
  }
  {  // Product 5: express F10 (held ahead of the F10 products).
    CRecords r(5, ymd, &feed.records[5]);
    r.Standard('0', "600000", "10", "最新提示", Lines({"【最新提示】", "今日公告：董事会决议公告", "最新股东户数：12.3万户"}));
    r.Standard('1', "000001", "10", "最新提示", Lines({"【最新提示】", "今日公告：年度权益分派实施公告"}));
    r.Next();
    r.Standard('0', "601318", "10", "最新提示", Lines({"【最新提示】", "今日无重大事项"}));
  }
}

void Info1Family(TFeed& feed, int ymd) {
  {  // Product 6: per-stock information with class codes; a deletion from the terminal's list.
    CRecords r(6, ymd, &feed.records[6]);
    r.Extended('0', "600000", "01", "2010101", "示例银行：一季度净利润同比增长", Lines({"示例银行发布一季度报告，实现净利润152亿元，同比增长3.2%。"}));
    r.Extended('1', "000002", "01", "2010102", "示例地产：签约销售额公布", Lines({"示例地产公布上月合同销售金额约320亿元。"}));
    r.Next();
    r.Extended('0', "600000", "02", "2010103", "示例银行：召开业绩说明会", Lines({"公司将于本周五召开业绩说明会。"}));
    r.Raw(FeedDeleteItem(6102, '0', "600000"));  // removes record 6102 of 600000.rid
    r.Next();
    r.Extended('1', "000002", "02", "2010101", "示例地产：董事会换届", Lines({"公司董事会完成换届选举。"}));
  }
  {  // Product 20: NEEQ information.
    CRecords r(20, ymd, &feed.records[20]);
    r.Standard('0', "430047", "01", "示例科技：定向发行获受理", Lines({"公司股票定向发行申请已获受理。"}));
    r.Next();
    r.Standard('0', "430047", "01", "示例科技：股东大会决议", Lines({"2023年年度股东大会审议通过全部议案。"}));
  }
  {  // Product 23: Hong Kong information (code trimmed).
    CRecords r(23, ymd, &feed.records[23]);
    r.Standard('5', "00700 ", "01", "示例控股：回购股份", Lines({"公司今日于联交所回购股份100万股。"}));
    r.Standard('5', "09988 ", "01", "示例集团：业绩公告日期", Lines({"董事会会议将于下月举行以审议全年业绩。"}));
    r.Next();
    r.Standard('5', "00700 ", "01", "示例控股：派发末期股息", Lines({"末期股息每股3.40港元。"}));
  }
  {  // Product 17: option information.
    CRecords r(17, ymd, &feed.records[17]);
    r.Long('0', "10006217", "01", "50ETF期权合约调整", Lines({"因标的分红，合约单位调整为10150份。"}));
    r.Next();
    r.Long('1', "90000512", "01", "300ETF期权新增合约", Lines({"今日新增挂牌行权价3.900元的合约。"}));
    r.Long('6', "IO2406-C-3600", "01", "股指期权保证金调整", Lines({"自下一交易日起调整保证金标准。"}));
  }
}

void Info2Family(TFeed& feed, int ymd) {
  {  // Product 7: stock news, announcements (class code "1..."), special news (type "09"), Hong Kong news.
    CRecords r(7, ymd, &feed.records[7]);
    r.Extended('0', "600000", "02", "2000100", "示例银行获评年度最佳零售银行", Lines({"示例银行在年度评选中获评最佳零售银行。"}));
    const long firstNews = r.LastSerial();
    r.Extended('0', "600000", "03", "2000100", "示例银行发行绿色金融债券", Lines({"本期债券规模100亿元，期限3年。"}));
    r.Extended('0', "000001", "02", "2000200", "上证指数早盘小幅高开", Lines({"上证指数早盘高开0.2%，银行板块领涨。"}));
    r.Next();
    r.Extended('0', "600000", "01", "1000100", "示例银行：董事会决议公告", Lines({"本公司董事会于近日召开会议，审议通过以下议案……"}));
    r.Extended('1', "000001", "01", "1000100", "示例深市银行：权益分派实施公告", Lines({"每10股派发现金红利2.85元（含税）。"}));
    r.Next();
    r.Extended('0', "", "09", "3000000", "今日要闻：央行开展逆回购操作", Lines({"央行今日开展7天期逆回购操作1000亿元。"}));
    r.Extended('2', "00700", "03", "2000300", "示例控股发布新产品", Lines({"示例控股今日发布新一代产品。"}));
    r.Raw(FeedDeleteItem(firstNews, '0', "600000", "02"));  // withdraws the first stock news
  }
  {  // Product 19: NEEQ stock news.
    CRecords r(19, ymd, &feed.records[19]);
    r.Standard('0', "430047", "02", "示例科技入选创新层", Lines({"公司进入创新层名单。"}));
    r.Next();
    r.Standard('0', "831010", "02", "示例精密签订重大合同", Lines({"公司与客户签订采购合同，金额5000万元。"}));
  }
  {  // Product 22: Hong Kong stock news.
    CRecords r(22, ymd, &feed.records[22]);
    r.Standard('5', "00700", "02", "南向资金净买入示例控股", Lines({"南向资金今日净买入示例控股12亿港元。"}));
    r.Next();
    r.Standard('5', "09988", "02", "示例集团拆分业务", Lines({"示例集团宣布业务重组方案。"}));
    r.Standard('5', "00700", "02", "示例控股获评级上调", Lines({"多家机构上调示例控股评级。"}));
  }
  {  // Product 16: option news.
    CRecords r(16, ymd, &feed.records[16]);
    r.Long('0', "10006217", "02", "50ETF期权成交活跃", Lines({"50ETF期权今日成交量突破300万张。"}));
    r.Long('1', "90000512", "02", "深市ETF期权持仓创新高", Lines({"深市ETF期权持仓量创年内新高。"}));
    r.Next();
    r.Long('6', "IO2406-C-3600", "02", "股指期权隐含波动率回落", Lines({"隐含波动率回落至18%附近。"}));
  }
}

void Info3Family(TFeed& feed, int ymd) {
  const std::string date = std::to_string(ymd);
  {  // Product 3: market-wide news index (title prefix = two digits).
    CRecords r(3, ymd, &feed.records[3]);
    r.Standard('0', "", "01", "01沪深两市早盘综述", Lines({"两市早盘小幅震荡，成交额较昨日放大。"}));
    r.Standard('0', "", "01", "02板块资金流向", Lines({"银行、保险板块获主力资金净流入。"}));
    r.Next();
    r.Standard('0', "", "01", "01沪深两市午盘综述", Lines({"午盘指数翻红，创业板指涨0.5%。"}));
    r.Next();
    r.Standard('0', "", "01", "03收盘点评", Lines({"沪指收涨0.32%，深成指涨0.41%。"}));
  }
  {  // Product 4: per-stock news menus, 18-byte menu items in the content.
    CRecords r(4, ymd, &feed.records[4]);
    r.Standard('0', "600000", "01", "00个股资讯菜单",
               StockMenuItem('0', "600000", 1, date) + StockMenuItem('0', "600000", 2, date) +
                   StockMenuItem('1', "000001", 1, date));
    r.Next();
    r.Standard('0', "600036", "01", "00个股资讯菜单", StockMenuItem('0', "600036", 1, date));
  }
  {  // Product 2: per-stock company files, one slot per title number; the last record deletes one.
    CRecords r(2, ymd, &feed.records[2]);
    r.Standard('0', "600036", "01", "公司简介", Lines({"示例招商银行股份有限公司，成立于1987年。"}));
    r.Standard('0', "600036", "02", "主营业务", Lines({"公司银行业务、零售金融业务。"}));
    r.Standard('0', "600519", "01", "公司简介", Lines({"示例酒业股份有限公司。"}));
    r.Next();
    r.Standard('0', "600036", "03", "分红送配", Lines({"2023年度：每10股派17.38元。"}));
    r.Next();
    r.Raw(Pad("600519", 6, ' ') + "01");  // 8-byte deletion of 600519's company files
  }
}

void NoticeAndZixun(TFeed& feed, int ymd) {
  {  // Product 8: notices; one naming a stock also goes to that stock's news index.
    CRecords r(8, ymd, &feed.records[8]);
    r.Standard('3', "", "01", "交易所通知：节假日休市安排", Lines({"根据国务院办公厅通知，节假日期间休市。"}));
    r.Standard('3', "00700", "02", "示例控股：暂停买卖通知", Lines({"应公司要求，股份于今日上午九时起暂停买卖。"}));
    r.Next();
    r.Standard('3', "", "03", "港股通交易日历调整", Lines({"港股通下周一不提供服务。"}));
  }
  {  // Product 9: news columns 1 (also broker feed and general news), 2 and 4 (also general news).
    CRecords r(9, ymd, &feed.records[9]);
    r.Standard('0', "", "01", "01券商晨会纪要", Lines({"今日晨会重点关注银行与消费板块。"}));
    r.Standard('0', "", "02", "02行业研究：新能源车销量", Lines({"上月新能源车销量同比增长35%。"}));
    r.Next();
    r.Standard('1', "", "04", "04综合资讯：汇率中间价", Lines({"人民币对美元中间价报7.1020。"}));
    r.Standard('0', "", "01", "01券商策略周报", Lines({"维持市场震荡向上的判断。"}));
    r.Next();
    r.Standard('1', "", "02", "02行业研究：半导体景气", Lines({"半导体行业景气度持续回升。"}));
  }
  {  // Product 10: the news column menu (18-byte column items in the content).
    CRecords r(10, ymd, &feed.records[10]);
    r.Standard('0', "", "00", "00资讯栏目", ColumnItem(1, "券商晨会") + ColumnItem(2, "行业研究") + ColumnItem(4, "综合资讯"));
    r.Next();
    r.Standard('0', "", "00", "00资讯栏目", ColumnItem(4, "综合资讯"));
  }
}

void ColumnsAndFiles(TFeed& feed, int ymd) {
  {  // Product 11: report forms, the title is the file name.
    CRecords r(11, ymd, &feed.records[11]);
    r.Standard('0', "", "01", "Report01.TXT", Lines({"代码,名称,业绩预告类型", "600000,示例银行,预增", "000001,示例深市银行,略增"}));
    r.Next();
    r.Standard('0', "", "01", "hdbb_lhb.txt", Lines({"龙虎榜,买入前五", "600519,示例酒业,机构专用"}));
    r.Standard('0', "", "01", "hdbb_dzjy.txt", Lines({"大宗交易,成交价,成交量(万股)", "600036,35.20,120"}));
  }
  {  // Product 14: Hong Kong information columns (market '3', title number picks the column).
    CRecords r(14, ymd, &feed.records[14]);
    r.Standard('3', "00700", "01", "港股早报", Lines({"恒生指数高开0.6%。"}));
    r.Standard('3', "09988", "11", "港股公司要闻", Lines({"示例集团公布季度业绩。"}));
    r.Next();
    r.Standard('3', "", "13", "港股市场评论", Lines({"科技股午后走强。"}));
  }
  {  // Product 24: Hong Kong link columns 01..05.
    CRecords r(24, ymd, &feed.records[24]);
    r.Standard('3', "", "01", "港股通每日额度", Lines({"沪港通南向每日额度余额420亿元。"}));
    r.Next();
    r.Standard('3', "", "03", "港股通标的调整", Lines({"新增3只港股通标的证券。"}));
    r.Standard('3', "", "05", "港股通成交活跃股", Lines({"示例控股位列成交额首位。"}));
  }
  {  // Product 12: Info5 columns batszx01..08.
    CRecords r(12, ymd, &feed.records[12]);
    r.Standard('0', "", "01", "美股盘前要闻", Lines({"美股期货小幅走高。"}));
    r.Standard('0', "", "08", "全球市场速览", Lines({"欧洲主要股指集体收涨。"}));
    r.Next();
    r.Standard('0', "", "02", "美股收盘综述", Lines({"道指涨0.4%，纳指涨0.8%。"}));
  }
  {  // Product 13: terminal configuration files, one file per record.
    CRecords r(13, ymd, &feed.records[13]);
    r.Raw(FeedFileItem("Holiday.INI", "\\system\\cfg\\",
                       Lines({"[HOLIDAY]", "COUNT=3", "DAY1=20250101", "DAY2=20250501", "DAY3=20251001"})));
    r.Next();
    r.Raw(FeedFileItem("zxmenu.ini", "\\syscfg\\zixun\\",
                       Lines({"券商晨会,C:\\tn\\sysdata\\kfinfo\\1.idx", "行业研究,C:\\tn\\sysdata\\kfinfo\\2.idx",
                              "综合资讯,C:\\tn\\sysdata\\kfinfo\\4.idx"})));
    r.Next();
    r.Raw(FeedFileItem("blockname.ini", "\\syscfg\\block\\",
                       Lines({"[BLOCK]", "1=银行", "2=保险", "3=证券"})));
  }
}

}  // namespace

std::string FeedStandardItem(const TFeedItem& f, bool longCode) {
  return HeadStart(f, longCode) + Pad(std::to_string(f.data.size()), 12, ' ') + f.data;
}

std::string FeedExtendedItem(const TFeedItem& f) {
  return HeadStart(f, false) + Pad(f.classCode, 13, ' ') + Pad(std::to_string(f.data.size()), 12, ' ') +
         f.data;
}

std::string FeedDeleteItem(long serial, char market, const std::string& code, const std::string& titleId,
                           bool longCode) {
  return Pad(std::to_string(serial), 12, ' ') + std::string(1, market) +
         Pad(code, longCode ? 30 : 6, '\0') + Pad(titleId, 2, ' ');
}

std::string FeedFileItem(const std::string& name, const std::string& dir, const std::string& content) {
  return Pad(std::to_string(name.size()), 6, ' ') + Pad(std::to_string(dir.size()), 6, ' ') + name + dir +
         std::string(12, ' ') + content;
}

std::string FeedPackage(const std::vector<std::string>& items) {
  std::string s = kMarker;
  for (size_t i = 0; i < items.size(); ++i) s += (i ? kMarker : "") + items[i];
  return s;
}

TFeed BuildSampleFeed(int ymd) {
  TFeed feed;
  F10Family(feed, ymd);
  Info1Family(feed, ymd);
  Info2Family(feed, ymd);
  Info3Family(feed, ymd);
  NoticeAndZixun(feed, ymd);
  ColumnsAndFiles(feed, ymd);
  return feed;
}

std::vector<std::pair<std::string, std::string>> SampleTerminalFiles(int ymd) {
  // The Info1 delete list of 600000 (Shanghai) with two records, 6101 and
  // 6102; the feed's deletion removes 6102.
  std::string list(kIndexHeadSize, '\0');
  TIndexHead head{};
  memcpy(head.signature, "TESSARON", 8);
  head.formatA = head.formatB = 1;
  head.slotCount = 2;
  memcpy(list.data(), &head, sizeof head);
  for (uint32_t serial : {6101u, 6102u}) {
    TIndexItem item{};
    item.Type = 2;
    item.Market = 1;
    item.Date = uint32_t(ymd);
    item.Time = 90000;
    CopyField(item.Title, sizeof item.Title, "示例银行：信息 " + std::to_string(serial));
    CopyField(item.FileName, sizeof item.FileName, "600000.cnt");
    item.Offset = serial == 6101u ? 0 : 64;
    item.DataLen = 64;
    item.SerialId = serial;
    list.append(reinterpret_cast<const char*>(&item), sizeof item);
  }
  return {{"sysdata/kfinfo/shase/info1/600000.rid", list}};
}

std::vector<std::string> FeedItems(int product, const std::string& record) {
  std::vector<std::string> items;
  const auto* data = reinterpret_cast<const uint8_t*>(record.data());
  if (product == 13) {
    if (record.size() > 4) items.push_back(record.substr(4));
    return items;
  }
  CutPackage(data, record.size(), [&](const uint8_t* item, size_t length) {
    items.emplace_back(reinterpret_cast<const char*>(item), length);
  });
  return items;
}
