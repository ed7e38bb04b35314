// The balance, transaction and usage operations against a loopback
// deployment, and their records: paging and graph defaults, money that stays
// as the service or caller wrote it, and token sums beyond 32 bits.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "clients/sorbel/api_balances_admin_scope_api.h"
#include "clients/sorbel/api_balances_transactions_admin_scope_api.h"
#include "clients/sorbel/api_balances_transactions_user_scope_api.h"
#include "clients/sorbel/api_balances_user_scope_api.h"
#include "clients/sorbel/client_fwd.h"
#include "clients/sorbel/fixture.h"
#include "clients/sorbel/model_admin_balance_response.h"
#include "clients/sorbel/model_amount.h"
#include "clients/sorbel/model_balance_transaction_response.h"
#include "clients/sorbel/model_paginated_response_admin_balance_response.h"
#include "clients/sorbel/model_paginated_response_balance_transaction_response.h"
#include "clients/sorbel/model_set_user_balance_request.h"
#include "clients/sorbel/model_set_user_balance_response.h"
#include "clients/sorbel/model_user_balance_response.h"

namespace balances_test {

using namespace sorbel_test;
using T = SorbelTest;

// Sets the number member alone, so the amount is written as a JSON number. The reference is left
// untouched, and its key stays out of the body.
sorbel::SetUserBalanceRequest ByNumber(double v) {
  sorbel::Amount a;
  a.Float64 = v;
  return sorbel::NewSetUserBalanceRequest(a);
}

// The amount goes out as quoted text. Setting the reference to nil differs from not setting it:
// the key is sent with the value null.
sorbel::SetUserBalanceRequest ByTextWithoutReference(const std::string& v) {
  sorbel::Amount a;
  a.String = v;
  auto r = sorbel::NewSetUserBalanceRequest(a);
  r.SetReferenceNil();
  return r;
}

TEST_F(T, RequestShapesAndDefaults) {
  // After its name and call, each row gives the expected method, path, query string and body.
  // Queries are compared as whole strings, so the order of the keys counts as well as their
  // values.
  ExpectShapes(
      *this,
      {
          {"balances: paging defaults",
           [](T& t) { return St(t.api().BalancesAdminScopeAPI->ListBalances(t.ctx()).Execute()); }, "GET",
           "/v1/balances", "page=1&perPage=50", std::nullopt},
          {"balances: one pair per user, in order",
           [](T& t) {
             // The ids are given out of alphabetical order on purpose of the check: the query must
             // repeat userIds once per id and keep u2 before u1, neither sorted nor joined.
             return St(t.api().BalancesAdminScopeAPI->ListBalances(t.ctx()).UserIds({"u2", "u1"}).Execute());
           },
           "GET", "/v1/balances", "page=1&perPage=50&userIds=u2&userIds=u1", std::nullopt},
          {"balances: an empty user list sends none",
           [](T& t) { return St(t.api().BalancesAdminScopeAPI->ListBalances(t.ctx()).UserIds({}).Execute()); }, "GET",
           "/v1/balances", "page=1&perPage=50", std::nullopt},
          {"balances: negative paging sent as given",
           [](T& t) { return St(t.api().BalancesAdminScopeAPI->ListBalances(t.ctx()).Page(-1).PerPage(0).Execute()); },
           "GET", "/v1/balances", "page=-1&perPage=0", std::nullopt},
          {"set balance by number, user id one segment",
           [](T& t) {
             // The slash in the id must arrive as %2F; sent plain, it would split the id into two
             // path segments. The double 100 must be written as 100, without a decimal point.
             return St(t.api()
                           .BalancesAdminScopeAPI->SetUserBalance(t.ctx(), "a/b")
                           .SetUserBalanceRequest(ByNumber(100))
                           .Execute());
           },
           "PATCH", "/v1/balances/a%2Fb", "", R"({"amount":100})"},
          {"set balance by text, reference cleared",
           [](T& t) {
             // The trailing zero of "12.50" has to survive, which it would not if the text passed
             // through a number on its way.
             return St(t.api()
                           .BalancesAdminScopeAPI->SetUserBalance(t.ctx(), "u1")
                           .SetUserBalanceRequest(ByTextWithoutReference("12.50"))
                           .Execute());
           },
           "PATCH", "/v1/balances/u1", "", R"({"amount":"12.50","reference":null})"},
          {"global graph: defaults",
           [](T& t) {
             return St(t.api().BalancesTransactionsAdminScopeAPI->GetGlobalTransactionsGraph(t.ctx()).Execute());
           },
           "GET", "/v1/transactions/graph", "granularity=daily&period=7d", std::nullopt},
          {"global graph: granularity only",
           [](T& t) {
             // Setting one parameter must leave the default of the other in place: period stays 7d
             // here, and the own-graph row with only a period keeps granularity at daily.
             return St(t.api()
                           .BalancesTransactionsAdminScopeAPI->GetGlobalTransactionsGraph(t.ctx())
                           .Granularity("hourly")
                           .Execute());
           },
           "GET", "/v1/transactions/graph", "granularity=hourly&period=7d", std::nullopt},
          {"own graph: defaults",
           [](T& t) { return St(t.api().BalancesTransactionsUserScopeAPI->GetTransactionsGraph(t.ctx()).Execute()); },
           "GET", "/v1/me/transactions/graph", "granularity=daily&period=7d", std::nullopt},
          {"own graph: period only",
           [](T& t) {
             return St(t.api().BalancesTransactionsUserScopeAPI->GetTransactionsGraph(t.ctx()).Period("30d").Execute());
           },
           "GET", "/v1/me/transactions/graph", "granularity=daily&period=30d", std::nullopt},
          {"transactions: paging defaults",
           [](T& t) { return St(t.api().BalancesTransactionsUserScopeAPI->GetTransactions(t.ctx()).Execute()); }, "GET",
           "/v1/me/transactions", "page=1&perPage=50", std::nullopt},
          {"transactions: an empty kind is sent",
           [](T& t) {
             // An empty string that was set is still sent, as "type=", whereas the row before,
             // which never sets it, has no such key.
             return St(t.api().BalancesTransactionsUserScopeAPI->GetTransactions(t.ctx()).Type_("").Execute());
           },
           "GET", "/v1/me/transactions", "page=1&perPage=50&type=", std::nullopt},
          {"own balance", [](T& t) { return St(t.api().BalancesUserScopeAPI->GetAccountBalance(t.ctx()).Execute()); },
           "GET", "/v1/me/balances", "", std::nullopt},
      });
}

// Covers two bodies that fail on the client side: none given at all, and one whose amount holds
// neither a number nor text.
TEST_F(T, BalanceBodiesThatCannotBeSent) {
  EXPECT_EQ(ErrText(api().BalancesAdminScopeAPI->SetUserBalance(ctx(), "u1").Execute()),
            "setUserBalanceRequest is required and must be specified");
  EXPECT_FALSE(api()
                   .BalancesAdminScopeAPI->SetUserBalance(ctx(), "u1")
                   .SetUserBalanceRequest(sorbel::NewSetUserBalanceRequest(sorbel::Amount{}))
                   .Execute());
  // Checked after both calls, so it proves that neither of them got as far as the fake service.
  EXPECT_TRUE(fake_.Requests().empty());
}

// An amount is either a JSON number or a JSON string, and each must come back in the form it
// arrived in. The rows take in values that a narrower type would change: 16777217 is 2^24 + 1,
// which a 32-bit float cannot hold, and 1e39 lies above that type's range. The long text has more
// digits than a double keeps.
TEST(Amounts, NumberOrTextKeptAsGiven) {
  struct Case {
    const char* amount;  // the JSON of "amount"
    const char* err;     // nullptr: decodes
    // At most one of number and text is set in a row. The null row has neither: it decodes, but
    // leaves an amount that cannot be written again.
    std::optional<double> number;
    std::optional<std::string> text;
    const char* again;  // the request written back; nullptr: cannot be written
  } cases[] = {
      {"12.5", nullptr, 12.5, std::nullopt, R"({"amount":12.5})"},
      {R"("12.50")", nullptr, std::nullopt, "12.50", R"({"amount":"12.50"})"},
      {R"("0.1000000000000000055511")", nullptr, std::nullopt, "0.1000000000000000055511",
       R"({"amount":"0.1000000000000000055511"})"},
      {"16777217", nullptr, 16777217.0, std::nullopt, R"({"amount":16777217})"},
      {"123456789.01", nullptr, 123456789.01, std::nullopt, R"({"amount":123456789.01})"},
      {"1e39", nullptr, 1e39, std::nullopt, R"({"amount":1e+39})"},
      {"null", nullptr, std::nullopt, std::nullopt, nullptr},
      {"true", "data failed to match schemas in anyOf(Amount)", std::nullopt, std::nullopt, nullptr},
      {"{}", "data failed to match schemas in anyOf(Amount)", std::nullopt, std::nullopt, nullptr},
      {"[1]", "data failed to match schemas in anyOf(Amount)", std::nullopt, std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    sorbel::SetUserBalanceRequest r;
    // The amount is wrapped in a whole request, so the decoding of the enclosing record is
    // exercised along with that of the amount.
    auto st = r.UnmarshalJSON(std::string(R"({"amount":)") + c.amount + "}");
    if (c.err) {
      EXPECT_EQ(ErrText(st), c.err);
      // A failed decode leaves no value worth comparing, so the row ends with its error text.
      continue;
    }
    ASSERT_TRUE(st) << ErrText(st);
    // Compares the optionals exactly, without a tolerance: an absent number must be absent, and a
    // present one equal to the last bit.
    EXPECT_EQ(r.GetAmount().Float64, c.number);
    EXPECT_EQ(r.GetAmount().String, c.text);
    auto again = r.MarshalJSON();
    if (c.again) {
      // The fallback text turns a failed encode into an ordinary mismatch in the test output,
      // instead of a read of a value that is not there.
      EXPECT_EQ(again.value_or("<failed>"), c.again);
    } else {
      EXPECT_FALSE(again);
    }
  }
  // With both members set, the number takes precedence, hence 1 and not "2".
  sorbel::Amount both;
  both.Float64 = 1;
  both.String = "2";
  EXPECT_EQ(MustEncode(both), "1");
  sorbel::Amount a;
  // Empty input is not a JSON value, so it must be refused rather than read as an unset amount.
  EXPECT_FALSE(a.UnmarshalJSON(""));
}

// Each count checked here exceeds 2147483647, the largest signed 32-bit value. 9007199254740993 is
// 2^53 + 1, which a double would round to 9007199254740992, so the test also catches a count that
// passes through floating point.
TEST_F(T, UsageTotalsBeyond32Bits) {
  AnswerJson(R"({"data":[{"timestamp":"2024-05-01T00:00:00","totalCost":"1.5","inputTokens":5000000000,)"
             R"("outputTokens":2}],"period":"7d","granularity":"daily","totalCost":"99.25",)"
             R"("totalInputTokens":9007199254740993,"totalOutputTokens":3000000000})");
  auto r = api().BalancesTransactionsAdminScopeAPI->GetGlobalTransactionsGraph(ctx()).Execute();
  ASSERT_TRUE(r) << ErrText(r);
  EXPECT_EQ(r->Data->GetTotalInputTokens(), INT64_C(9007199254740993));
  EXPECT_EQ(r->Data->GetTotalOutputTokens(), INT64_C(3000000000));
  EXPECT_EQ(r->Data->GetData().at(0).GetInputTokens(), INT64_C(5000000000));
  EXPECT_EQ(r->Data->GetTotalCost(), "99.25");
  // The reply's timestamp carries no zone. It is taken as UTC, which is why the formatted text
  // ends in Z.
  EXPECT_EQ(r->Data->GetData().at(0).GetTimestamp().Format(), "2024-05-01T00:00:00Z");
}

// Checks which records are accepted and the exact error text for the others. A required key that
// is present with null passes for createdAt, while a missing key is an error, and with several
// missing the first one is named.
TEST(BalanceRecords, DecodeAndWriteBack) {
  const char* tx = R"({"id":"t","userId":"u","type":"usage","amount":"-0.25","balanceAfter":"9.75",)"
                   R"("createdAt":"2024-05-01T12:00:00Z"})";
  // Puts the same transaction inside a page, so one valid record serves both the single row and
  // the paged row.
  const std::string page = std::string(R"({"docs":[)") + tx +
                           R"(],"page":1,"totalPages":1,"totalDocs":1,"hasNextPage":false,"hasPrevPage":false})";
  struct Case {
    const char* name;
    // Holding the decoder as a function lets rows for different record types share one table and
    // one loop.
    std::function<core::Status(std::string_view)> decode;
    std::string in;
    const char* err;  // nullptr for success, else the error text
  } cases[] = {
      {"balance only", Dec<sorbel::UserBalanceResponse>(), R"({"balance":"1.00"})", nullptr},
      {"no balance", Dec<sorbel::UserBalanceResponse>(), R"({"updatedAt":null})",
       "no value given for required property balance"},
      {"first missing key", Dec<sorbel::AdminBalanceResponse>(), "{}", "no value given for required property userId"},
      {"transaction", Dec<sorbel::BalanceTransactionResponse>(), tx, nullptr},
      {"null creation time passes", Dec<sorbel::BalanceTransactionResponse>(),
       R"({"id":"t","userId":"u","type":"x","amount":"1","balanceAfter":"1","createdAt":null})", nullptr},
      {"fractional token count", Dec<sorbel::BalanceTransactionResponse>(),
       R"({"id":"t","userId":"u","type":"x","amount":"1","balanceAfter":"1","createdAt":null,"inputTokens":12.5})",
       "json: cannot unmarshal number 12.5 into field BalanceTransactionResponse.inputTokens of type int32"},
      {"page of transactions", Dec<sorbel::PaginatedResponseBalanceTransactionResponse>(), page, nullptr},
      {"null element", Dec<sorbel::PaginatedResponseBalanceTransactionResponse>(),
       R"({"docs":[null],"page":1,"totalPages":1,"totalDocs":1,"hasNextPage":false,"hasPrevPage":false})",
       "docs[0].id: no value given for required property id"},
      {"balance set", Dec<sorbel::SetUserBalanceResponse>(),
       R"({"userId":"u","previousBalance":"1","newBalance":"2","delta":"1","createdAt":"2024-05-01T12:00:00Z"})",
       nullptr},
      {"balance set without delta", Dec<sorbel::SetUserBalanceResponse>(),
       R"({"userId":"u","previousBalance":"1","newBalance":"2","createdAt":"2024-05-01T12:00:00Z"})",
       "no value given for required property delta"},
  };
  // The "null element" row shows how a fault inside a list is reported: the null counts as a
  // record without keys, and the error is prefixed with its place, docs[0].id.
  for (const auto& c : cases) {
    auto st = c.decode(c.in);
    if (!c.err) {
      EXPECT_TRUE(st) << c.name << ": " << ErrText(st);
    } else {
      EXPECT_EQ(ErrText(st), c.err) << c.name;
    }
  }
  // An absent updatedAt and a null one are different states. Absent, it reads as not set and stays
  // out of the output.
  auto only = MustDecode<sorbel::UserBalanceResponse>(R"({"balance":"1.00"})");
  EXPECT_FALSE(only.HasUpdatedAt());
  EXPECT_EQ(MustEncode(only), R"({"balance":"1.00"})");
  // A null counts as set, so it is written back as null instead of being dropped.
  auto nul = MustDecode<sorbel::UserBalanceResponse>(R"({"balance":"1.00","updatedAt":null})");
  EXPECT_TRUE(nul.HasUpdatedAt());
  EXPECT_EQ(MustEncode(nul), R"({"balance":"1.00","updatedAt":null})");
  // A null list must stay null and not turn into an empty one. The expected text also has its keys
  // in alphabetical order, unlike the input.
  EXPECT_EQ(RoundTrip<sorbel::PaginatedResponseAdminBalanceResponse>(
                R"({"docs":null,"page":1,"totalPages":0,"totalDocs":0,"hasNextPage":false,"hasPrevPage":false})"),
            R"({"docs":null,"hasNextPage":false,"hasPrevPage":false,"page":1,"totalDocs":0,"totalPages":0})");
}

// The first record is complete and only the second lacks its userId, yet the call returns an error
// and no partial page.
TEST_F(T, ABadPageFailsTheWholeReply) {
  AnswerJson(R"({"docs":[{"userId":"a","balance":"1"},{"balance":"2"}],"page":1,"totalPages":1,"totalDocs":2,)"
             R"("hasNextPage":false,"hasPrevPage":false})");
  auto st = St(api().BalancesAdminScopeAPI->ListBalances(ctx()).Execute());
  const auto* e = APIError(st);
  // Has to be an ASSERT, which ends the test here, because e is dereferenced in the lines below.
  ASSERT_NE(e, nullptr) << ErrText(st);
  // List positions in the error count from zero, so docs[1] is the second record.
  EXPECT_EQ(e->Error(), "docs[1].userId: no value given for required property userId");
  // The error keeps the status of the reply: the service answered 200, and it was the decoding of
  // the body that failed.
  EXPECT_EQ(e->StatusCode(), 200);
}

}  // namespace balances_test
