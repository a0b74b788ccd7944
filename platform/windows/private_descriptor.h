#pragma once

// clang-format off
#include <windows.h>
#include <sddl.h>
// clang-format on

#include "platform/windows/user_sid.h"

namespace harrowick::platform {

// A security descriptor that gives the current user full access and the local system and the
// administrators read and run access, as the user's own temporary folder does, and other users
// nothing: an installer that elevates under an administrator's account, or the Windows Installer
// service, can read the package. Folders pass it on to what is made inside them.
class PrivateDescriptor {
 public:
  PrivateDescriptor() {
    const auto sid = current_user_sid();
    if (!sid)
      return;
    const std::wstring sddl = L"D:P(A;OICI;FA;;;" + *sid + L")(A;OICI;FRFX;;;SY)(A;OICI;FRFX;;;BA)";
    ::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                           &descriptor_, nullptr);
  }
  ~PrivateDescriptor() {
    if (descriptor_)
      ::LocalFree(descriptor_);
  }
  PrivateDescriptor(const PrivateDescriptor&) = delete;
  PrivateDescriptor& operator=(const PrivateDescriptor&) = delete;

  // Attributes for a create call; without a descriptor the call fails rather than making
  // something that others could read.
  SECURITY_ATTRIBUTES* attributes() {
    if (!descriptor_)
      return nullptr;
    attributes_ = {sizeof attributes_, descriptor_, FALSE};
    return &attributes_;
  }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace harrowick::platform
