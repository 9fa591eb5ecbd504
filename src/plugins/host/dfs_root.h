#pragma once
#include <string>

// Whether the path ("\\server\share\..." or its long form) lies on a share of
// this computer that is a DFS root: asked of netapi32's share information at
// level 1005 on releases after NT 4. False when the library, the export or
// the share cannot answer.
bool isOnDfsRootShare(const std::string& path);
