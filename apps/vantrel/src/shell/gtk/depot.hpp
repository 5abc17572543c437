// Files dropped on the window arrive as a text/uri-list: one URI a line, "#" lines comments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantrel_shell {

// The local paths named by `uri_list`, in order: each file: URI (no host, or "localhost") decoded
// from its percent-encoding. Other URIs, URIs that do not decode, and paths that are not valid UTF-8
// (the page could not name them back exactly) are left out.
std::vector<std::string> chemins_uri_list(std::string_view uri_list);

}  // namespace vantrel_shell
