#pragma once
// SharePoint selection paths: elements separated by "\", each an escaped
// name optionally followed by ".$TYPE_", a type tag, "$" and an extension
// whose dots are written as "_". Paths are selection texts, never host
// paths. Pure functions on texts; the two type tables are built once on
// first use and only read afterwards, so any thread may call.
#include <cstdint>
#include <string>
#include <vector>

namespace vorm {

inline constexpr const char* kSharePointTypeMarker = ".$TYPE_";
inline constexpr const char* kSharePointTagTerminator = "$";
inline constexpr const char* kSharePointSchemaElement = "$SPSCHEMA$";
inline constexpr const char* kSharePointAdminVirtualServer = "$SPVSADMIN$";
inline constexpr const char* kSharePointElementSeparator = "\\";

// Object-type ids of the type table; the schema element is not in it.
inline constexpr int32_t kSharePointNoType = 0;
inline constexpr int32_t kSharePointDocument = 2;
inline constexpr int32_t kSharePointListItem = 3;
inline constexpr int32_t kSharePointSystemFile = 7;
inline constexpr int32_t kSharePointVirtualServer = 101;
inline constexpr int32_t kSharePointSchema = 105;

struct SharePointPathElement {
  std::string name;
  std::string extension;
  int32_t type = kSharePointNoType;

  // The name, with "." and the extension when there is one.
  std::string displayText() const;
};

// One row of the type table.
struct SharePointObjectType {
  int32_t id;
  const char* tag;
  const char* className;
  // Low byte: leaf object; second byte: virtual node.
  uint32_t flags;
  const char* displayText;
};

// The 14 rows in table order.
const std::vector<SharePointObjectType>& sharePointObjectTypes();

SharePointPathElement parseSharePointElement(const std::string& element);
std::string sharePointElementName(const std::string& element);
std::string sharePointElementDisplayText(const std::string& element);
std::string sharePointElementDecodedName(const std::string& element);

// encode: when the text holds "/", every "/" and "%" becomes "%" and two
// lower-case hex digits. Decode: when the text holds "%2f", every percent
// escape is decoded. Otherwise the text comes back unchanged.
std::string convertSharePointNameEscapes(const std::string& text, bool encode);

// "a\b\" gives "a", "b", ""; the empty text gives one empty part.
std::vector<std::string> splitAtSeparators(const std::string& text);
std::vector<SharePointPathElement> splitSharePointPath(const std::string& path);
std::string joinSharePointElements(const std::vector<SharePointPathElement>& elements,
                                   bool display);
std::string normalizeSharePointPath(const std::string& path, bool display);

// A plain name gets ".$TYPE_*" so that it matches the name of any type.
std::string addSharePointTypeWildcard(const std::string& element);
bool isSharePointContainer(const std::string& element);
bool isNotSharePointSchema(const std::string& element);
// Virtual nodes and the central administration server show fixed captions.
bool isLocalizedSharePointElement(const std::string& element);

// 0 for a tag the table lacks; the first row of a tag wins ("DOC" is 2).
int32_t sharePointTypeFromTag(const std::string& tag);
bool sharePointTypeIsObject(int32_t id);
bool sharePointTypeIsVirtual(int32_t id);

}  // namespace vorm
