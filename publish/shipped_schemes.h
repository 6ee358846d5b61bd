#pragma once
#include <string>

// The HTML schemes that ship with the program ("html_templates" among the resource
// folders, or the source tree's res/ in a build that was not installed).
std::string ShippedSchemesFolder();

// Copies the shipped schemes into `templatesFolder` (default: the program folder's
// "HTML Templates") when that folder does not exist yet; an existing folder is the
// user's and is left alone. True when the folder exists afterwards.
bool InstallShippedSchemes(const std::string& templatesFolder = {});
