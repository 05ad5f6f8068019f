#pragma once

// Log lines for a service: one line per message on standard error, with the
// syslog priority prefix ("<3>", "<4>", "<6>"…) that journald reads when
// standard error is its stream, and a plain level word otherwise.
namespace journal {

void install();

} // namespace journal
