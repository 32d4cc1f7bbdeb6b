// The scripts the host installs in every document before the page's own (each checks the
// origin itself): the bridge first, then the link opener and the Notification object.
#pragma once
#include <string_view>
#include <vector>

namespace velmora::cdp {

struct PageScript {
  std::string_view name;
  std::string_view source;
};

const std::vector<PageScript>& page_scripts();

}  // namespace velmora::cdp
