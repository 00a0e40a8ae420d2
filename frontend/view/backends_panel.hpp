#pragma once
// The backends side panel: a manifest URL typed in and added, and every
// backend the backend process reports, with its catalog state, where it
// comes from, and a remove button for the configured ones. Every change is
// a command; the rows change when the backend publishes them again.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/page_host.hpp"
#include "frontend/view/view.hpp"

namespace korvel {

// The page's backend labels, by the URL's full text.
using BackendLabels = std::map<std::string, std::string, std::less<>>;
// Makes the labels of the rows as published.
using BackendLabelsFn = std::function<BackendLabels(const std::vector<BackendRow>&)>;

inline constexpr const char* kCloseBackendsId = "close-backend-settings";
inline constexpr const char* kAddBackendId = "backend-panel-add";

struct BackendRowView {
  std::string label;
  // The URL as shown: a password as "***".
  std::string url_text;
  std::string state_text;
  ThemeColor state_color = ThemeColor::MutedForeground;
  ThemeColor border = ThemeColor::Border;
  // "Configured", "Used by installed instances" or "Discovered".
  std::string origin;
  ButtonView remove;
};

struct BackendsPanelView {
  std::string title;
  ButtonView close;
  std::string add_title;
  // Disabled unless the typed text is an http or https URL.
  ButtonView add;
  // Shown only for a typed text that is not blank and not such a URL.
  std::optional<std::string> url_error;
  std::string list_title;
  // Shown in place of the rows while there are none.
  std::string empty_text;
  std::vector<BackendRowView> rows;
};

// A row's label: the page's, else the host alone, else the whole URL as
// shown.
std::string backend_row_label(const Url& url, const BackendLabels& labels);

// Texts in the current language; the rows in the published order.
BackendsPanelView render_backends_panel(PageHost& host, const BackendLabels& labels);

}  // namespace korvel
