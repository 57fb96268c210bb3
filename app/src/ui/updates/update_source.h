#pragma once
// Where releases come from and who signs them: values fixed when the program
// is built (CMake cache variables ZV_UPDATE_*), so the same source tree can
// build a fork that updates from its own repository.

#include <cstdint>
#include <string>

namespace zorvane::ui {

struct UpdateSource {
  std::string apiHost;           // the release-information endpoint, over HTTPS
  std::uint16_t apiPort = 443;
  std::string owner;             // "/repos/" + owner + "/" + repository + "/releases/latest"
  std::string repository;
  std::string releasePage;       // an https address; used when the release names none
  std::string storeProductId;
  // The signer an installer must name before it is started; empty means no
  // installer is ever started.
  std::string publisher;
};

UpdateSource defaultUpdateSource();

// "ms-windows-store://pdp/?productid=" + the product id.
std::string storeLink(const UpdateSource& source);

// The product's web address shown in the About card.
std::string productWebsite();

}  // namespace zorvane::ui
