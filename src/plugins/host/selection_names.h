#pragma once
// Plain-text rules for selection and object names of the plug-in data
// sources (Exchange, SQL Server, DPM), shared by the selection code.
#include <memory>
#include <string>
#include <vector>

#include "formats/browse_object_attribute.h"

// Each control character 0x01..0x1F and each of "\",-/#^*:.?" becomes "^"
// and two lower-case hexadecimal digits.
std::string escapeSelectionName(const std::string& text);
// "^" and two hexadecimal digits (either case) become that byte.
std::string unescapeSelectionName(const std::string& text);

// The ObjectType code of an Exchange MAPI object shown under a location; an
// archive mailbox's name in front of its marker goes to `archiveName` when
// given.
int exchangeMapiObjectType(const std::string& location, const std::string& displayName,
                           std::string* archiveName);

// Exchange VSS catalogue names: kind 0..9 by the name's extension.
int exchangeVssNameKind(const std::string& catalogName);
std::string exchangeVssDisplayName(const std::string& catalogName);
std::string exchangeVssName(const std::string& catalogName);
int exchangeVssObjectType(const std::string& catalogName);
std::string exchangeVssRoot();
std::string exchangeVssSearchPattern(int objectType, const std::string& path);
bool isExchangeVssRoot(const std::string& text);
bool isExchange2010Root(const std::string& text);

// A "$EXCHMAPI$" path whose third element is "Recipients" gets its last
// element as a "CN=" name; any other path comes back unchanged.
std::string normalizeExchangeRecipientsPath(const std::string& path);

bool isDefaultSqlInstanceName(const std::string& text);

// The DPM object type (29..34) of the selection's depth below "$DPM$:\";
// fills the object name (the last element), the start location (the path up
// to the object) and the container name (the elements above the object,
// joined with "\"). Any other depth raises VI18NError UTIL 8910.
int splitDpmSelectionPath(const std::string& selection, std::string& containerName,
                          std::string& objectName, std::string& startLocation);

// The path of an Exchange MAPI object with its mailbox component in display
// form (a distinguished name shown as its common name): for a "$EXCHMAPI$"
// path reaching the mailbox level (two components below the root with
// levelFlag 1, three with 0, the first then the server) whose component in
// front of the mailbox is not "Public Folders". With componentFlag only the
// mailbox component. Any other path comes back unchanged.
std::string buildExchangeObjectPath(const std::string& path, int levelFlag, bool componentFlag,
                                    const std::string& reference);

// The attribute of a "$SQL2012$" selection text; without values for any
// other text.
std::shared_ptr<Plugins::SqlBrowseObjectAttribute> makeSqlBrowseObjectAttribute(
    const std::string& selection);
// The first instance value; empty when there is none.
std::string getAttributeValue(const Plugins::BrowseObjectAttribute& attribute);
// The first database value; empty when there is none.
std::string getDatabaseAttribute(const Plugins::BrowseObjectAttribute& attribute);

namespace Plugins::sql_helper {
// True when every selection names a database of the instance (any case).
bool ParseSQLDatabaseSelectionForUI(const std::string& instance,
                                    const std::vector<std::string>& selections);
}  // namespace Plugins::sql_helper

// Wide texts are UTF-8 here: the BSTR becomes a UTF-8 text. Throws
// std::runtime_error for a text with no UTF-8 form.
void assignBstr(std::string& target, const std::wstring& text);
