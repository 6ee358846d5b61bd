#pragma once
// Text made safe for HTML, shared by the web server's pages and the published ones.
#include <string>
#include <string_view>

// Text made safe inside HTML content and quoted attributes: & " ' < > as entities.
std::string HtmlEscape(std::string_view text);
