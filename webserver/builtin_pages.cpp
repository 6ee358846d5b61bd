#include "foundation/md5.h"
#include "webserver/http_connection.h"

namespace {

// The administration form. Markers "<!--$$$name-->" are filled on every request. A
// browser posts nothing for an unticked box, so a hidden "off" comes before each box;
// a ticked box's "on" follows it and wins.
constexpr char kAdminPage[] = R"(<html>
<head>
<meta charset="utf-8">
<title>Web Server Administration</title>
</head>
<body>
<h2>Web Server Administration</h2>
<p>Users online: <!--$$$users_online--><br>
Total hits: <!--$$$total_hits--></p>
<form method="post" action="/<!--$$$formaction-->">
<p><input type="hidden" name="guest_access" value="off"><input type="checkbox" name="guest_access" <!--$$$guest_access_state-->> Guest access</p>
<p><input type="hidden" name="require_password" value="off"><input type="checkbox" name="require_password" <!--$$$require_password_state-->> Require a password</p>
<p>TCP port: <input type="text" name="tcp_port" value="<!--$$$tcp_port-->" size="6"></p>
<p>Maximum users: <input type="text" name="max_users" value="<!--$$$max_users-->" size="6"></p>
<p>Password: <input type="password" name="password" size="20"></p>
<p><input type="submit" value="Apply"></p>
</form>
<form method="post" action="/<!--$$$formaction-->">
<p>Restart the program (password): <input type="password" name="restart" size="20">
<input type="submit" value="Restart"></p>
</form>
<form method="post" action="/<!--$$$formaction-->">
<p>Reboot the computer (password): <input type="password" name="reboot" size="20">
<input type="submit" value="Reboot"></p>
</form>
</body>
</html>
)";

// The guest password form.
constexpr char kPasswordPage[] = R"(<html>
<head>
<meta charset="utf-8">
<title>Password Required</title>
</head>
<body>
<h2>Password Required</h2>
<form method="post" action="/login.act">
<p>Password: <input type="password" name="password" size="20">
<input type="submit" value="Enter"></p>
</form>
</body>
</html>
)";

}  // namespace

bool IsFormerBuiltinPage(int resourceId, std::string_view text) {
  // The administration form as the first versions wrote it, whose boxes could not be unticked.
  return resourceId == 194 && text.size() == 1150 && Md5Hex(text) == "351c87d2d4f31c23502a43c04a68b5a2";
}

std::string_view BuiltinPage(int resourceId) {
  switch (resourceId) {
    case 194: return kAdminPage;
    case 195: return kPasswordPage;
    default: return {};
  }
}
