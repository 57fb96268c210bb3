/*
 * Fills an UpdateSource from values that the build defines for this file alone, so the release
 * host, repository, release page, store product id and expected publisher are all fixed when the
 * program is compiled.
 */
#include "app/src/ui/updates/update_source.h"

// The build passes these as compile definitions of this file alone.
#ifndef ZV_UPDATE_API_HOST
#error "ZV_UPDATE_API_HOST is set by app/CMakeLists.txt"
#endif

namespace zorvane::ui {

UpdateSource defaultUpdateSource() {
  UpdateSource source;
  source.apiHost = ZV_UPDATE_API_HOST;
  // The standard HTTPS port; it is the only value here that is not supplied by the build.
  source.apiPort = 443;
  source.owner = ZV_UPDATE_OWNER;
  source.repository = ZV_UPDATE_REPOSITORY;
  source.releasePage = ZV_UPDATE_RELEASE_PAGE;
  source.storeProductId = ZV_UPDATE_STORE_PRODUCT_ID;
  source.publisher = ZV_UPDATE_PUBLISHER;
  return source;
}

std::string storeLink(const UpdateSource& source) {
  return "ms-windows-store://pdp/?productid=" + source.storeProductId;
}

std::string productWebsite() { return ZV_PRODUCT_WEBSITE; }

}  // namespace zorvane::ui
