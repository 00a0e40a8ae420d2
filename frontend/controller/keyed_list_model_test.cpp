/*
 * Feeds whole lists to a KeyedListModel and checks both the rows it then shows and the exact
 * signals it sent to get there. ModelLog turns signals into text lines, while `shown` reads the
 * rows back through role ids, as a view would. The main test runs its steps on one model, so each
 * step's signals are the difference from the step before.
 */
#include "frontend/controller/keyed_list_model.hpp"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <string>
#include <vector>

namespace korvel {
namespace {

using Row = KeyedListModel::Row;

// What the model told its views, one line per signal.
struct ModelLog {
  std::vector<std::string> lines;

  explicit ModelLog(KeyedListModel& m) {
    // Each connection holds a copy of this lambda, which points at the log itself, so the log must
    // stay where it was built while the model sends row signals.
    auto add = [this](std::string line) { lines.push_back(std::move(line)); };
    QObject::connect(&m, &QAbstractItemModel::rowsInserted,
                     [add](const QModelIndex&, int a, int b) {
                       add("insert " + std::to_string(a) + "-" + std::to_string(b));
                     });
    QObject::connect(&m, &QAbstractItemModel::rowsRemoved, [add](const QModelIndex&, int a, int b) {
      add("remove " + std::to_string(a) + "-" + std::to_string(b));
    });
    QObject::connect(&m, &QAbstractItemModel::rowsMoved,
                     [add](const QModelIndex&, int a, int, const QModelIndex&, int to) {
                       // For a move up, the destination row is also the final position: "move
                       // 2->0" puts the third row first.
                       add("move " + std::to_string(a) + "->" + std::to_string(to));
                     });
    QObject::connect(
        &m, &QAbstractItemModel::dataChanged,
        [add, &m](const QModelIndex& from, const QModelIndex&, const QList<int>& roles) {
          std::string line = "change " + std::to_string(from.row());
          // Role ids are logged as names, so a changed `n` in the second row reads "change 1 n".
          for (int r : roles) line += " " + m.roleNames().value(r).toStdString();
          add(line);
        });
    QObject::connect(&m, &QAbstractItemModel::modelReset, [add] { add("reset"); });
  }
};

// The values stand in the order of the role names the tests pass to the model, title before n.
Row row(const char* key, const char* title, int n = 0) { return Row{key, {title, n}}; }

std::vector<std::string> shown(const KeyedListModel& m) {
  std::vector<std::string> out;
  for (int i = 0; i < m.count(); ++i) {
    QModelIndex at = m.index(i);
    out.push_back(m.data(at, m.role("key")).toString().toStdString() + "=" +
                  m.data(at, m.role("title")).toString().toStdString() + "/" +
                  std::to_string(m.data(at, m.role("n")).toInt()));
  }
  return out;
}

TEST(KeyedListModelTest, NewListsArriveRowByRowNeverByReset) {
  struct Step {
    const char* name;
    std::vector<Row> rows;
    std::vector<std::string> signals_expected;
    std::vector<std::string> shown;
  };
  // Order matters, since each list is compared with the one above it. In "reordered", moving d
  // from 2 to 0 already leaves a and c in place, hence a single move. In the step after it, d, a,
  // c shrinks to a: removal runs from the end, so row 2 goes before row 0 and neither index
  // shifts.
  const Step steps[] = {
      {"first list",
       {row("a", "A"), row("b", "B"), row("c", "C")},
       {"insert 0-0", "insert 1-1", "insert 2-2"},
       {"a=A/0", "b=B/0", "c=C/0"}},
      {"the same list again",
       {row("a", "A"), row("b", "B"), row("c", "C")},
       {},
       {"a=A/0", "b=B/0", "c=C/0"}},
      {"one role of one row",
       {row("a", "A"), row("b", "B", 7), row("c", "C")},
       {"change 1 n"},
       {"a=A/0", "b=B/7", "c=C/0"}},
      {"every title, as a language switch does",
       {row("a", "Ä"), row("b", "Б", 7), row("c", "Ц")},
       {"change 0 title", "change 1 title", "change 2 title"},
       {"a=Ä/0", "b=Б/7", "c=Ц/0"}},
      {"the middle row goes, one comes at the end",
       {row("a", "Ä"), row("c", "Ц"), row("d", "D")},
       {"remove 1-1", "insert 2-2"},
       {"a=Ä/0", "c=Ц/0", "d=D/0"}},
      {"reordered",
       {row("d", "D"), row("a", "Ä"), row("c", "Ц")},
       {"move 2->0"},
       {"d=D/0", "a=Ä/0", "c=Ц/0"}},
      {"runs removed at both ends", {row("a", "Ä")}, {"remove 2-2", "remove 0-0"}, {"a=Ä/0"}},
      {"empty", {}, {"remove 0-0"}, {}},
  };
  KeyedListModel model({"title", "n"});
  // Checks the model's consistency as its signals arrive, and aborts the run on a broken rule.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  ModelLog log(model);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    log.lines.clear();
    model.set_rows(step.rows);
    EXPECT_EQ(log.lines, step.signals_expected);
    EXPECT_EQ(shown(model), step.shown);
  }
}

TEST(KeyedListModelTest, RoleNames) {
  KeyedListModel model({"title", "n"});
  auto names = model.roleNames();
  EXPECT_EQ(names.value(model.role("key")), "key");
  EXPECT_EQ(names.value(model.role("title")), "title");
  EXPECT_EQ(names.value(model.role("n")), "n");
  EXPECT_EQ(model.role("missing"), -1);
}

// A row handed over again as the same list is compared without copying
// either side, so a caller can tell an unchanged row by its list alone.
TEST(KeyedListModelTest, AnUnchangedRowKeepsTheListItWasGiven) {
  KeyedListModel m({"title", "n"});
  Row a = row("a", "Alpha", 1);
  Row b = row("b", "Beta", 2);
  m.set_rows({a, b});
  ModelLog log(m);
  // These copies share their value lists with the rows the model already holds, so `set_values`
  // compares no values at all.
  m.set_rows({a, b});
  EXPECT_TRUE(log.lines.empty());
  EXPECT_TRUE(m.row(0).values.isSharedWith(a.values));
  EXPECT_TRUE(m.row(1).values.isSharedWith(b.values));
  // Equal values in a list of its own: no change, compared by value.
  m.set_rows({row("a", "Alpha", 1), b});
  // The model now holds the new list for "a", though nothing was announced.
  EXPECT_TRUE(log.lines.empty());
}

}  // namespace
}  // namespace korvel
