#pragma once

namespace norvane::server {

// Many SANE backends read a page on a thread of their own that asks for asynchronous
// cancellation and is cancelled when the page is cancelled or the next one started. Cancelled in
// the middle of malloc or free, such a thread leaves the allocator's lock taken for good and the
// whole server hangs at its next allocation. This program therefore turns every request for
// asynchronous cancellation into deferred cancellation: a backend thread then ends at its next
// cancellation point (the pipe write or device read it spends its time in), never inside the
// allocator.
//
// The program answers the backends' pthread_setcanceltype itself (the symbol is exported from
// every executable that links the SANE layer); calling this makes sure the answer is linked in.
void keepCancellationDeferred();

}  // namespace norvane::server
