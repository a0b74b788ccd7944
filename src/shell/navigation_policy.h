#pragma once

// What may stay in the main window: the studio's own origin, the payment provider's checkout
// host and a few internal schemes. Everything else is refused in the window and, when it is a
// kind of address a browser should see, handed to the system browser.

#include <string_view>

#include "framework/app.h"
#include "lib/url/url.h"

namespace harrowick::shell {

// The navigation policy's own copy of the studio address.
struct NavigationCapture {
  Url studio_address;
};

// The policy's decision alone, without the hand-off to the browser. `checkout` is the payment
// provider's checkout host (the program's is the build setting HARROWICK_CHECKOUT_HOST).
bool navigation_stays_in_window(const Url& studio_address, const Url& address,
                                std::string_view checkout);

// Whether the save dialog may ask about a download that no click of the user's started, by
// where it comes from: `source` is the blob's own address for a blob (a blob is of the origin
// that made it), else the address of the document that asked for it. Only the studio's origin
// and the checkout host are asked about; a download of any other frame is cancelled unasked.
bool unclicked_download_may_ask(const Url& studio_address, const Url& source,
                                std::string_view checkout);
bool download_may_ask(const NavigationCapture& capture, const Url& source);

// Asked before every navigation of the main web view. A refused address has already been
// handed to the system browser (`refuse_to_browser`) when this answers false.
bool navigation_allowed(const NavigationCapture& capture, const Url& address,
                        const framework::HandOffPermit& permit);

// Every request of the page for a new window: the address goes to the system browser
// (`refuse_to_browser`) and no window opens.
framework::NewWindowResponse deny_new_window(Url address, framework::NewWindowFeatures features,
                                             const framework::HandOffPermit& permit);

// Whether a refused address of this scheme is handed to the system browser: web and e-mail
// addresses, nothing else. Handed a "file" address the opener would run a local file, and for
// an exotic scheme whatever program claims it, at the page's choosing. The program's own
// links are not handed over either: the opener would bring them back through a second start,
// and a page could sign the user in with a token of its choosing; sign-in links come only from
// outside the program.
bool handed_to_system_browser(std::string_view scheme);

// A refused address of the page: handed to the system browser when its scheme is one that is
// and `permit` lets it through (a page that asks too often is held back).
void refuse_to_browser(const Url& address, const framework::HandOffPermit& permit);

// Starts the system browser with `address` without waiting for it; a failure is written as one
// "harrowick: could not open ..." line to standard error.
void open_in_browser(const Url& address);

}  // namespace harrowick::shell
