/*
 * Maps the stored update state to the content of the self-update page. Each call starts from an
 * empty view and fills in only what the state needs, so what a case leaves out keeps its default.
 * The failed and read-only states offer the button that leaves the page, while the running states
 * do not. Number formatting is shared with the task progress rows.
 */
#include "frontend/view/update_page.hpp"

#include "frontend/view/task_progress_rows.hpp"
#include "utils/ui_language.hpp"

namespace korvel {

namespace {

constexpr float kColumnWidthPx = 340;

// The button carries its command as a value; nothing is sent while the view is being built.
UpdateProceedButton proceed_button() {
  return {.id = "update-proceed",
          .label = std::string(tr("Перейти к лаунчеру", "Proceed to launcher")),
          .command = backend_command::ProceedAfterUpdate{}};
}

std::string failure_line(const UpdateStatus& status) {
  // The network case has a fixed text: the message would only repeat the
  // transport's wording.
  if (status.network) {
    return std::string(
        tr("Не удаётся подключиться к серверу обновлений. Проверьте сетевое соединение.",
           "Cannot reach the update server. Check your network connection."));
  }
  // A missing message counts as an empty one, so the line then ends after the colon and space.
  std::string_view message = status.message ? std::string_view(*status.message) : "";
  return tr_format("Ошибка обновления: {}", "Update failed: {}", message);
}

}  // namespace

UpdatePageView update_page_view(const std::optional<UpdateStatus>& status) {
  UpdatePageView view;
  if (!status) return view;
  using Kind = UpdateStatus::Kind;
  switch (status->kind) {
    case Kind::Checking:
      view.gap_rem = 0.75f;
      view.lines.emplace_back(tr("Проверка обновлений...", "Checking for updates..."));
      break;
    case Kind::Downloading:
      view.gap_rem = 0.75f;
      view.width_px = kColumnWidthPx;
      view.lines.emplace_back(tr("Загрузка обновления...", "Downloading update..."));
      // The downloaded figure is shown as reported, even past the total.
      view.progress =
          UpdateProgressView{.fraction = progress_fraction(status->downloaded, status->total),
                             .text = megabyte_counts(status->downloaded, status->total)};
      break;
    // The width stays 0 here, as in Checking: there is no bar or button that needs a fixed column.
    case Kind::Applying:
      view.gap_rem = 0.75f;
      view.lines.emplace_back(tr("Применение обновления...", "Applying update..."));
      break;
    case Kind::Failed:
      view.gap_rem = 1;
      view.width_px = kColumnWidthPx;
      view.lines.push_back(failure_line(*status));
      view.proceed = proceed_button();
      break;
    case Kind::ReadOnlyFilesystem:
      view.gap_rem = 1;
      view.width_px = kColumnWidthPx;
      view.lines.emplace_back(tr("Невозможно обновить: файловая система только для чтения.",
                                 "Cannot update: the launcher is on a read-only filesystem."));
      view.proceed = proceed_button();
      break;
    // These are listed instead of using a default label, so a compiler that checks switches can
    // point out a newly added kind.
    case Kind::Skipped:
    case Kind::UpToDate: break;
  }
  return view;
}

}  // namespace korvel
