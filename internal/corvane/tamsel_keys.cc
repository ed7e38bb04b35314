// Git keys of the main service.
#include "clients/tamsel/api_utils_api.h"
#include "clients/tamsel/client_fwd.h"
#include "clients/tamsel/model_add_git_auth_key.h"
#include "internal/corvane/convert.h"
#include "internal/corvane/guard.h"
#include "internal/corvane/keys.h"
#include "internal/corvane/tamsel.h"

namespace corvane {

namespace tg = clients::tamsel;

core::Result<std::vector<Key>> KeyService::ListKeys(const core::Context& ctx) const {
  // One page large enough for every key a user has.
  auto reply = conn_->api->UtilsAPI->GetKeys(ctx).Page(1).PerPage(999999).Execute();
  // A failed request and a reply without a record get the same prefix, so callers see one message
  // whichever step failed.
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to fetch keys"));
  auto page = RequireData(std::move(*reply));
  if (!page) return core::Fail(core::Wrap(page.error(), "failed to fetch keys"));
  return convertKeyList(*page);
}

// Asks for the same single page as ListKeys, but passes the entries on as a stream.
core::Result<StreamedPage<KeysPage, Key>> KeyService::StreamKeys(const core::Context& ctx) const {
  auto reply = conn_->api->UtilsAPI->GetKeys(ctx).Page(1).PerPage(999999).ViewList("docs").Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to fetch keys"));
  // The record is tested in place instead of through RequireData, because the reply has to stay
  // whole: it is moved into the stream below.
  if (!reply->Data) return core::Fail(core::Wrap(ErrEmptyReply(), "failed to fetch keys"));
  // The header must be read before StreamOf takes the reply; after that move there is nothing left
  // to read the counts from.
  StreamedPage<KeysPage, Key> out{{reply->Data->GetTotalDocs(), reply->Data->GetHasNextPage()}, {}};
  out.Docs = StreamOf<Key>(
      ctx, std::move(*reply), [](const tg::PaginatedGitKeysResponse& p) -> const auto& { return p.GetDocs(); },
      convertKeyListEntry, "id");
  return out;
}

// An unsupported provider fails at the type lookup, before any token is put into a request.
core::Result<Key> KeyService::CreateKey(const core::Context& ctx, CreateKeyRequest req) const {
  auto type = KeyTypeForProvider(req.Provider);
  if (!type) return core::Fail(core::Wrap(type.error(), "failed to create key"));
  // Exactly one member is filled, matching the key type: Azure also needs the organization and
  // Bitbucket the email. The final branch takes every other provider the lookup accepted, so a
  // newly accepted one needs its own branch here.
  tg::Params params;
  if (req.Provider == "azure") {
    params.AzureDevOpsPATAuthParams = tg::NewAzureDevOpsPATAuthParams(req.Organization, req.Token);
  } else if (req.Provider == "gitlab") {
    params.GitLabPATAuthParams = tg::NewGitLabPATAuthParams(req.Token);
  } else if (req.Provider == "bitbucket") {
    params.BitbucketApiTokenAuthParams = tg::NewBitbucketApiTokenAuthParams(req.Email, req.Token);
  } else {
    params.GitHubPATAuthParams = tg::NewGitHubPATAuthParams(req.Token);
  }
  tg::AddGitAuthKey body = tg::NewAddGitAuthKey(req.Name, tg::GitAuthTypeEnum(*type), std::move(params));
  body.SetDefault(false);
  auto reply = conn_->api->UtilsAPI->CreateKey(ctx).AddGitAuthKey(std::move(body)).Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to create key"));
  auto key = RequireData(std::move(*reply));
  if (!key) return core::Fail(core::Wrap(key.error(), "failed to create key"));
  return convertKey(*key);
}

core::Status KeyService::DeleteKey(const core::Context& ctx, const std::string& keyID) const {
  if (auto st = CheckPathID("key id", keyID); !st) return st;
  auto reply = conn_->api->UtilsAPI->DeleteKey(ctx, keyID).Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to delete key"));
  return core::Ok();
}

}  // namespace corvane
