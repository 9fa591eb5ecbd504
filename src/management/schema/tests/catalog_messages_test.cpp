// Safeset and catalog operation messages through the real runtime.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "management/schema/tests/operation_messages.h"

namespace vorm::operation_messages {
namespace {

using CatalogMessages = OperationMessages;
using testkit::XmlDifference;

const std::string kCatalogResult = "<m:result><ad:status>0</ad:status></m:result>";

TEST_F(CatalogMessages, ResponsesAlwaysWriteTheirSingleMembers) {
  vorm__getCatalogSystemStateInfoResponse info;
  vorm__downloadCatalogsResponse download;
  vorm__restoreCatalogFilesResponse restore;
  vorm__loadSafesetListResponse safesets;
  vorm__catalogSearchResponse search;
  vorm__flushCacheResponse flush;
  restore.processId = -2;
  struct Case {
    const char* name;
    std::string written;
    std::string expected;
  } cases[] = {
      {"getCatalogSystemStateInfo without info", Write(info),
       Msg("getCatalogSystemStateInfoResponse", kCatalogResult)},
      {"downloadCatalogs", Write(download),
       Msg("downloadCatalogsResponse", kCatalogResult + "<m:processId>0</m:processId>")},
      {"restoreCatalogFiles", Write(restore),
       Msg("restoreCatalogFilesResponse", kCatalogResult + "<m:processId>-2</m:processId>")},
      {"loadSafesetList", Write(safesets), Msg("loadSafesetListResponse", kCatalogResult)},
      {"catalogSearch", Write(search), Msg("catalogSearchResponse", kCatalogResult)},
      {"flushCache", Write(flush), Msg("flushCacheResponse", kCatalogResult)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(XmlDifference(c.expected, c.written), "");
  }

  // The position is written even when the handler set none.
  vorm__browseSafesetCatalogResponse browse;
  agentdata__BrowsePosition position;
  std::string browseXml = Write(browse);
  EXPECT_EQ(XmlDifference(Msg("browseSafesetCatalogResponse",
                              kCatalogResult + Nested(Write(position, "m:position"))),
                          browseXml),
            "");

  info.info = {"first", "second"};
  EXPECT_EQ(XmlDifference(Msg("getCatalogSystemStateInfoResponse",
                              kCatalogResult + "<m:info>first</m:info><m:info>second</m:info>"),
                          Write(info)),
            "");
}

TEST_F(CatalogMessages, RequestsAndResponsesReadInEitherMode) {
  vorm__browseSafesetCatalog browse;
  vorm__downloadCatalogs download;
  vorm__getCatalogSystemStateInfo systemState;
  vorm__flushCache flush;
  vorm__restoreCatalogFiles restore;
  vorm__getCatalogSystemStateInfoResponse info;
  vorm__browseSafesetCatalogResponse browsed;
  // A browse request with every member a strict reader requires.
  std::string browser =
      "<m:browser><ad:search>false</ad:search><ad:loadType>ALL</ad:loadType><ad:page>0</ad:page>"
      "<ad:pageSize>50</ad:pageSize><ad:sortDescending>false</ad:sortDescending></m:browser>";
  std::vector<ReadCase> cases = {
      {"browseSafesetCatalog without safesetId",
       [&](OperationMessages& f, bool strict) {
         return f.ReadRequest(
             &browse, soap_get_vorm__browseSafesetCatalog, "vorm:browseSafesetCatalog",
             Msg("browseSafesetCatalog", "<m:jobId>J</m:jobId>" + browser), strict);
       },
       0, SOAP_OCCURS,
       [&] {
         EXPECT_EQ(browse.jobId, "J");
         EXPECT_TRUE(browse.safesetId.empty());
       }},
      {"downloadCatalogs three safesets in document order",
       [&](OperationMessages& f, bool strict) {
         return f.ReadRequest(&download, soap_get_vorm__downloadCatalogs, "vorm:downloadCatalogs",
                              Msg("downloadCatalogs",
                                  "<m:safesetIds>30</m:safesetIds><m:jobId>J</"
                                  "m:jobId><m:safesetIds>10</m:safesetIds>"
                                  "<m:safesetIds>4294967295</m:safesetIds>"),
                              strict);
       },
       0, 0,
       [&] {
         EXPECT_EQ(download.safesetIds, (std::vector<unsigned>{30, 10, 4294967295u}));
       }},
      {"getCatalogSystemStateInfo keeps the first safesetId",
       [&](OperationMessages& f, bool strict) {
         return f.ReadRequest(
             &systemState, soap_get_vorm__getCatalogSystemStateInfo,
             "vorm:getCatalogSystemStateInfo",
             Msg("getCatalogSystemStateInfo",
                 "<m:jobId>J</m:jobId><m:safesetId>5</m:safesetId><m:safesetId>6</m:safesetId>"),
             strict);
       },
       0, SOAP_TAG_MISMATCH, [&] { EXPECT_EQ(systemState.safesetId, 5u); }},
      {"flushCache with children",
       [&](OperationMessages& f, bool strict) {
         return f.ReadRequest(&flush, soap_get_vorm__flushCache, "vorm:flushCache",
                              Msg("flushCache", "<m:browsers/><m:logs>all</m:logs>"), strict);
       },
       0, SOAP_TAG_MISMATCH, nullptr},
      {"restoreCatalogFiles without its restore information",
       [&](OperationMessages& f, bool strict) {
         return f.ReadRequest(&restore, soap_get_vorm__restoreCatalogFiles,
                              "vorm:restoreCatalogFiles",
                              Msg("restoreCatalogFiles", "<m:jobId>J9</m:jobId>"), strict);
       },
       0, SOAP_OCCURS, [&] { EXPECT_EQ(restore.jobId, "J9"); }},
      {"getCatalogSystemStateInfoResponse without info",
       [&](OperationMessages& f, bool strict) {
         info.soap_default(&f.ctx_);
         return f.ReadResponse(&info, Msg("getCatalogSystemStateInfoResponse", kCatalogResult),
                               strict);
       },
       0, SOAP_OCCURS, [&] { EXPECT_TRUE(info.info.empty()); }},
      {"browseSafesetCatalogResponse without position",
       [&](OperationMessages& f, bool strict) {
         browsed.soap_default(&f.ctx_);
         return f.ReadResponse(&browsed, Msg("browseSafesetCatalogResponse", kCatalogResult),
                               strict);
       },
       0, 0, [&] { EXPECT_TRUE(browsed.entries.empty()); }},
  };
  RunReadCases(*this, cases);
}

}  // namespace
}  // namespace vorm::operation_messages
