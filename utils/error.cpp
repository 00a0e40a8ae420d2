/*
 * Turns error chains into text and gives operating-system errors their names and debug forms. One
 * walk over source() yields the links, and the joined forms and the report are built from that
 * list; the player's text differs from the alternate form only in dropping repeated causes. An I/O
 * error renders from its code unless it carries its own message, which then replaces the system's
 * text.
 */
#include "utils/error.hpp"

#include <cerrno>

namespace korvel {

// The pointers are borrowed from e, so the list must not outlive it. It starts with e itself and
// is never empty, which lets callers take front() unchecked.
std::vector<const Error*> error_chain(const Error& e) {
  std::vector<const Error*> chain;
  for (const Error* cur = &e; cur != nullptr; cur = cur->source()) chain.push_back(cur);
  return chain;
}

namespace {

// The texts of the chain joined by ": "; with `each_cause_once`, a cause
// that its parent's text ends with is left out.
std::string joined_chain(const Error& e, bool each_cause_once) {
  std::string out;
  std::string parent;
  bool first = true;
  for (const Error* link : error_chain(e)) {
    std::string text = link->display();
    if (first) {
      out = text;
    } else if (!each_cause_once || !parent.ends_with(text)) {
      out += ": " + text;
    }
    // Each link is compared with the one just before it, even if that one was left out. "a: b"
    // over "b" gives "a: b", and "a" over "b" gives "a: b" too.
    parent = std::move(text);
    first = false;
  }
  return out;
}

}  // namespace

std::string error_chain_text(const Error& e) { return joined_chain(e, true); }

IoError IoError::from_errno(int err) {
  return IoError(std::error_code(err, std::system_category()));
}

// errno can be overwritten by later calls, so this has to come right after the failing one.
IoError IoError::last() { return from_errno(errno); }

IoError IoError::other(std::string message) {
  return IoError(std::make_error_code(std::errc::io_error), std::move(message));
}

bool IoError::is_not_found() const { return code_ == std::errc::no_such_file_or_directory; }

std::string_view IoError::kind_name() const {
  if (custom_ && code_ == std::errc::io_error) return "Other";
  // The switch goes by the number alone, whatever the category; codes not listed become "Other".
  switch (static_cast<std::errc>(code_.value())) {
    case std::errc::no_such_file_or_directory: return "NotFound";
    case std::errc::permission_denied:
    case std::errc::operation_not_permitted: return "PermissionDenied";
    case std::errc::file_exists: return "AlreadyExists";
    case std::errc::connection_refused: return "ConnectionRefused";
    case std::errc::connection_reset: return "ConnectionReset";
    case std::errc::connection_aborted: return "ConnectionAborted";
    case std::errc::not_connected: return "NotConnected";
    case std::errc::address_in_use: return "AddrInUse";
    case std::errc::address_not_available: return "AddrNotAvailable";
    case std::errc::broken_pipe: return "BrokenPipe";
    case std::errc::operation_would_block: return "WouldBlock";
    case std::errc::invalid_argument: return "InvalidInput";
    case std::errc::timed_out: return "TimedOut";
    case std::errc::interrupted: return "Interrupted";
    case std::errc::not_a_directory: return "NotADirectory";
    case std::errc::is_a_directory: return "IsADirectory";
    case std::errc::directory_not_empty: return "DirectoryNotEmpty";
    case std::errc::read_only_file_system: return "ReadOnlyFilesystem";
    case std::errc::no_space_on_device: return "StorageFull";
    case std::errc::file_too_large: return "FileTooLarge";
    case std::errc::cross_device_link: return "CrossesDevices";
    case std::errc::not_enough_memory: return "OutOfMemory";
    default: return "Other";
  }
}

std::string IoError::display() const {
  if (custom_) return message_;
  return fmt::format("{} (os error {})", code_.message(), code_.value());
}

std::string IoError::debug(bool pretty) const {
  if (custom_) {
    return DebugStruct("Custom", pretty)
        .raw("kind", std::string(kind_name()))
        .field("error", message_)
        .finish();
  }
  // raw writes the kind as a bare word, where field would quote it as a string.
  return DebugStruct("Os", pretty)
      .field("code", code_.value())
      .raw("kind", std::string(kind_name()))
      .field("message", code_.message())
      .finish();
}

std::string ContextError::debug(bool pretty) const {
  return DebugStruct("Error", pretty)
      .field("context", context_)
      .raw("source", inner_->debug(pretty))
      .finish();
}

std::string GeneralError::display_alternate() const { return joined_chain(*held_, false); }

std::string GeneralError::debug_report() const {
  auto chain = error_chain(*held_);
  std::string out = chain.front()->display();
  if (chain.size() > 1) {
    out += "\n\nCaused by:";
    const size_t causes = chain.size() - 1;
    for (size_t i = 1; i < chain.size(); ++i) {
      // Numbers count the causes from 0 in five columns, so with the colon and space the prefix is
      // seven wide. A lone cause gets four spaces and no number.
      std::string prefix = causes >= 2 ? fmt::format("{:>5}: ", i - 1) : std::string(4, ' ');
      std::string text = chain[i]->display();
      std::string indented;
      for (char c : text) {
        indented.push_back(c);
        // Pads each further line to the prefix width, so a multi-line cause stays aligned under
        // its first line.
        if (c == '\n') indented += std::string(prefix.size(), ' ');
      }
      out += "\n" + prefix + indented;
    }
  }
  return out;
}

GeneralError general_error_msg(std::string text) {
  return GeneralError(std::make_shared<MessageError>(std::move(text)));
}

}  // namespace korvel
