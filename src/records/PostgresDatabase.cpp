#include "records/PostgresDatabase.h"

#include "records/RecordsError.h"

#include <libpq-fe.h>

#include <cstdio>
#include <memory>

namespace {

// The type ids of pg_type that come back as numbers.
constexpr Oid Int8 = 20, Int2 = 21, Int4 = 23, Float4 = 700, Float8 = 701, Numeric = 1700;
// Any number: every writer of the store takes it, so writers queue as on SQLite.
constexpr const char* WriterLock = "SELECT pg_advisory_xact_lock(730503)";

struct TClear {
  void operator()(PGresult* result) const { PQclear(result); }
};

std::string ParameterText(const TSqlValue& value)
{
  if (const auto* real = std::get_if<double>(&value)) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", *real);
    return text;
  }
  return SqlText(value);
}

TSqlValue Column(const PGresult* result, int row, int column)
{
  if (PQgetisnull(result, row, column))
    return {};
  const std::string text = PQgetvalue(result, row, column);
  switch (PQftype(result, column)) {
  case Int8:
  case Int2:
  case Int4: return std::int64_t{std::stoll(text)};
  case Float4:
  case Float8:
  case Numeric: return std::stod(text);
  default: return text;
  }
}

} // namespace

TPostgresDatabase::TPostgresDatabase(const std::string& url) : Shown(WithoutPassword(url))
{
  const std::string timeout = std::to_string(ConnectSeconds);
  // Notices ("already exists, skipping") are no news to an operator.
  const std::string options =
      "-c statement_timeout=" + std::to_string(StatementSeconds) + "s -c client_min_messages=warning";
  const char* const keys[] = {"dbname", "connect_timeout", "options", "application_name", nullptr};
  const char* const values[] = {url.c_str(), timeout.c_str(), options.c_str(), "ozmet", nullptr};
  Connection = PQconnectdbParams(keys, values, 1);
  if (PQstatus(Connection) != CONNECTION_OK) {
    const std::string why = Connection ? PQerrorMessage(Connection) : "out of memory";
    PQfinish(Connection);
    Connection = nullptr;
    Fail("cannot connect: " + why);
  }
}

TPostgresDatabase::~TPostgresDatabase()
{
  PQfinish(Connection);
}

// scheme://user:password@host...: the colon of the user part, up to the @ that ends it.
std::optional<std::pair<std::size_t, std::size_t>> TPostgresDatabase::PasswordAt(const std::string& url)
{
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos)
    return std::nullopt;
  const std::size_t start = scheme + 3;
  const std::size_t at = url.find('@', start);
  const std::size_t colon = url.find(':', start);
  if (at == std::string::npos || colon > at || url.find('/', start) < at)
    return std::nullopt;
  return std::pair{colon, at};
}

std::string TPostgresDatabase::WithoutPassword(const std::string& url)
{
  const auto password = PasswordAt(url);
  return password ? url.substr(0, password->first) + url.substr(password->second) : url;
}

bool TPostgresDatabase::IsUrl(const std::string& name)
{
  return name.starts_with("postgresql://") || name.starts_with("postgres://");
}

std::vector<TSqlRow> TPostgresDatabase::Query(const std::string& sql, const TSqlRow& parameters)
{
  std::vector<std::string> texts;
  std::vector<const char*> values;
  for (const TSqlValue& value : parameters)
    texts.push_back(ParameterText(value));
  for (std::size_t i = 0; i < parameters.size(); ++i)
    values.push_back(std::holds_alternative<std::monostate>(parameters[i]) ? nullptr : texts[i].c_str());
  const std::unique_ptr<PGresult, TClear> result(PQexecParams(Connection, sql.c_str(), static_cast<int>(values.size()),
                                                              nullptr, values.data(), nullptr, nullptr, 0));
  const ExecStatusType status = PQresultStatus(result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    Fail(std::string("a statement failed: ") + PQresultErrorMessage(result.get()));
  std::vector<TSqlRow> rows;
  for (int row = 0; row < PQntuples(result.get()); ++row) {
    TSqlRow columns;
    for (int column = 0; column < PQnfields(result.get()); ++column)
      columns.push_back(Column(result.get(), row, column));
    rows.push_back(std::move(columns));
  }
  return rows;
}

void TPostgresDatabase::BeginWriting()
{
  Execute("BEGIN");
  Execute(WriterLock);
}

void TPostgresDatabase::Rollback() noexcept
{
  if (PGresult* result = PQexec(Connection, "ROLLBACK"))
    PQclear(result);
}

void TPostgresDatabase::Fail(const std::string& what) const
{
  std::string message = "records store " + Shown + ": " + what;
  while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
    message.pop_back();
  throw TRecordsError(message);
}
