#pragma once
// Plain-text rules for selection and object names of the plug-in data
// sources (Exchange, SQL Server, DPM), shared by the selection code.
#include <string>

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
