/*
 * Pins down the text of the desktop entry that registers the program as a URL scheme handler. The
 * first test covers quoting of the program path alone, the second the complete entry, its file
 * name and the inputs that must be refused.
 */
#include <gtest/gtest.h>

#include "app/desktop_entry.hpp"

namespace quorvane::app {
namespace {

TEST(DesktopEntry, TheProgramPathIsOneArgumentQuotedOnlyWhereNeeded) {
  struct Case {
    const char* path;
    const char* exec;
  };
  // A backslash shows both layers of escaping: quoting turns one into two, and the value's own
  // escapes turn those into four. "%" is doubled because a single one starts a field code in an
  // Exec line.
  for (const Case& c : {
           // Plain paths stay bare: launchers that take the first word of the
           // line as the program would keep the quotes.
           Case{"/usr/bin/quorvane", "/usr/bin/quorvane"},
           Case{"/home/dïver/Tauchen", "/home/dïver/Tauchen"},
           Case{"/opt/a=b+c,d@e:f/q-1.2_x", "/opt/a=b+c,d@e:f/q-1.2_x"},
           Case{"/tmp/100%u", "/tmp/100%%u"},
           Case{"/opt/Quorvane Desktop/quorvane", R"("/opt/Quorvane Desktop/quorvane")"},
           Case{"/home/diver/~apps/q", R"("/home/diver/~apps/q")"},
           Case{"/opt/q(1)/q", R"("/opt/q(1)/q")"},
           // A quote, "$" and "`" are escaped for the quoting, and the
           // backslash that does it for the value's own escapes.
           Case{"/tmp/a\"b", R"("/tmp/a\\"b")"},
           Case{"/tmp/$HOME`id`", R"("/tmp/\\$HOME\\`id\\`")"},
           Case{"/tmp/back\\slash", R"("/tmp/back\\\\slash")"},
           Case{"/tmp/a;b|c&d>e<f'g*h?#(i)~", R"("/tmp/a;b|c&d>e<f'g*h?#(i)~")"},
       }) {
    auto quoted = quote_exec_argument(c.path);
    ASSERT_TRUE(quoted.ok()) << c.path;
    EXPECT_EQ(*quoted, c.exec) << c.path;
  }
  // A line break, a tab, DEL and bytes that are not UTF-8 must give an error, not a quoted form.
  for (const char* bad : {"/tmp/a\nb", "/tmp/a\tb", "/tmp/\x7f", "/tmp/\xff\xfe"}) {
    EXPECT_FALSE(quote_exec_argument(bad).ok()) << bad;
  }
}

TEST(DesktopEntry, HandlerEntryForTheScheme) {
  auto entry = url_handler_desktop_entry("Quorvane", "/opt/Quorvane Desktop/quorvane", "quorvane");
  ASSERT_TRUE(entry.ok()) << entry.error();
  // The path is quoted but %u stays outside the quotes with a single "%", as the launcher has to
  // replace it with the URL.
  EXPECT_EQ(*entry,
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Quorvane\n"
            "Exec=\"/opt/Quorvane Desktop/quorvane\" %u\n"
            "Terminal=false\n"
            "NoDisplay=true\n"
            "MimeType=x-scheme-handler/quorvane;\n");
  // The line breaks in the search text make it match a whole line, so added quotes or arguments
  // would fail.
  EXPECT_NE(url_handler_desktop_entry("Quorvane", "/usr/bin/quorvane", "quorvane")->find("\nExec=/usr/bin/quorvane %u\n"),
            std::string::npos);
  EXPECT_EQ(url_handler_file_name("quorvane"), "quorvane-handler.desktop");
  EXPECT_FALSE(url_handler_desktop_entry("Quorvane", "quorvane", "quorvane").ok());  // not absolute
  EXPECT_FALSE(url_handler_desktop_entry("Quorvane", "/usr/bin/q", "quor vane").ok());
  EXPECT_FALSE(url_handler_desktop_entry("Quorvane", "/usr/bin/q", "x-scheme/../y").ok());
  EXPECT_FALSE(url_handler_desktop_entry("Quorvane", "/usr/bin/q\n", "quorvane").ok());
}

}  // namespace
}  // namespace quorvane::app
