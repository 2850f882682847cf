// The upload's own pieces without a store: the signature against AWS's published example, the keys' sources, the
// store's XML, the parts, and how a site is sorted into keys and order.
#include <gtest/gtest.h>

#include <map>

#include "publisher/bucket_retention.h"
#include "publisher/multipart_upload.h"
#include "publisher/s3_bucket.h"
#include "publisher/s3_credentials.h"
#include "publisher/s3_response.h"
#include "publisher/s3_signature.h"
#include "publisher/upload_plan.h"
#include "check/list_expiry.h"
#include "support/http_test_server.h"
#include "support/publisher_run.h"
#include "support/temp_dir.h"

namespace {

CEnvironmentLookup Table(std::map<std::string, std::string> values)
{
    return [values](const char* name) {
        const auto found = values.find(name);
        return found == values.end() ? std::string() : found->second;
    };
}

// AWS's example "GET Object" of the Signature Version 4 documentation for S3, and its published signature.
TEST(S3SignatureTest, SignsAwsPublishedExample)
{
    CS3SignedRequest request{"GET", "/test.txt", {}, {}};
    request.Headers = {{"Host", "examplebucket.s3.amazonaws.com"},
                       {"Range", "bytes=0-9"},
                       {"x-amz-content-sha256", Sha256Hex("")},
                       {"x-amz-date", "20130524T000000Z"}};
    const CS3Credentials keys{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", ""};
    EXPECT_EQ(S3Authorization(request, keys, "us-east-1", "20130524T000000Z"),
              "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request,"
              "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date,"
              "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
}

TEST(S3SignatureTest, EncodesQueryAndPathAsSigned)
{
    // Sorted by name, a name without a value written "name=", a slash encoded in a value and kept in a path.
    EXPECT_EQ(S3QueryString({{"uploadId", "a/b c"}, {"partNumber", "2"}, {"uploads", ""}}),
              "partNumber=2&uploadId=a%2Fb%20c&uploads=");
    EXPECT_EQ(S3EncodedPath("/game/get/update/b\xC3\xA9ta/patch~"), "/game/get/update/b%C3%A9ta/patch~");
}

TEST(S3CredentialsTest, FromTheEnvironmentOrTheProfile)
{
    CTempDir dir;
    WriteFile(dir.File("credentials"), "[default]\naws_access_key_id = DEFAULTKEY\naws_secret_access_key = d\n"
                                       "# a comment\n[ci]\naws_access_key_id=CIKEY\naws_secret_access_key=c\n"
                                       "aws_session_token = t\n");
    const std::string file = dir.File("credentials");
    struct CCase {
        std::string Profile;
        std::map<std::string, std::string> Environment;
        std::string KeyId, Token;
    } cases[] = {
        {"", {{"AWS_ACCESS_KEY_ID", "ENVKEY"}, {"AWS_SECRET_ACCESS_KEY", "e"}, {"AWS_SHARED_CREDENTIALS_FILE", file}},
         "ENVKEY", ""},
        {"", {{"AWS_SHARED_CREDENTIALS_FILE", file}}, "DEFAULTKEY", ""},
        {"", {{"AWS_SHARED_CREDENTIALS_FILE", file}, {"AWS_PROFILE", "ci"}}, "CIKEY", "t"},
        // A profile asked for on the command line wins over keys in the environment.
        {"ci", {{"AWS_ACCESS_KEY_ID", "ENVKEY"}, {"AWS_SECRET_ACCESS_KEY", "e"}, {"AWS_SHARED_CREDENTIALS_FILE", file}},
         "CIKEY", "t"},
    };
    for (const CCase& test : cases) {
        CS3Credentials keys;
        std::string error;
        ASSERT_TRUE(LoadS3Credentials(test.Profile, Table(test.Environment), &keys, &error)) << error;
        EXPECT_EQ(keys.AccessKeyId, test.KeyId);
        EXPECT_EQ(keys.SessionToken, test.Token);
    }
    CS3Credentials keys;
    std::string error;
    EXPECT_FALSE(LoadS3Credentials("nosuch", Table({{"AWS_SHARED_CREDENTIALS_FILE", file}}), &keys, &error));
    EXPECT_NE(error.find("[nosuch]"), std::string::npos) << error;
    EXPECT_FALSE(LoadS3Credentials("", Table({{"AWS_ACCESS_KEY_ID", "ENVKEY"}}), &keys, &error));
    EXPECT_EQ(ChooseS3Region("", Table({{"AWS_DEFAULT_REGION", "eu-west-3"}})), "eu-west-3");
    EXPECT_EQ(ChooseS3Region("ap-east-1", Table({{"AWS_REGION", "eu-west-3"}})), "ap-east-1");
}

TEST(S3ResponseTest, ReadsPagesErrorsAndParts)
{
    std::vector<CStoredObject> objects;
    std::string next;
    ASSERT_TRUE(ReadObjectPage("<?xml version=\"1.0\"?><ListBucketResult><IsTruncated>true</IsTruncated>"
                               "<Contents><Key>a&amp;b</Key><LastModified>2026-12-18T10:40:30.000Z</LastModified>"
                               "<ETag>&quot;0cc1&quot;</ETag><Size>7</Size></Contents>"
                               "<NextContinuationToken>tok</NextContinuationToken></ListBucketResult>",
                               &objects, &next));
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].Key, "a&b");
    EXPECT_EQ(objects[0].ETag, "0cc1");
    EXPECT_EQ(objects[0].Size, 7u);
    EXPECT_EQ(objects[0].LastModified, 1797590430); // 2026-12-18T10:40:30Z
    EXPECT_EQ(next, "tok");
    EXPECT_FALSE(ReadObjectPage("<Error><Code>AccessDenied</Code></Error>", &objects, &next));
    EXPECT_FALSE(ReadObjectPage("not xml", &objects, &next));
    EXPECT_EQ(ReadS3ErrorCode("<Error><Code>SlowDown</Code><Message>Please reduce</Message></Error>"), "SlowDown");

    std::vector<CStoredPart> parts;
    ASSERT_TRUE(ReadPartPage("<ListPartsResult><Part><PartNumber>2</PartNumber><ETag>\"e2\"</ETag><Size>5242880</Size>"
                             "</Part></ListPartsResult>",
                             &parts, &next));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].Number, 2);
    EXPECT_EQ(parts[0].ETag, "e2");
    EXPECT_EQ(CompleteUploadText(parts), "<CompleteMultipartUpload><Part><PartNumber>2</PartNumber>"
                                         "<ETag>\"e2\"</ETag></Part></CompleteMultipartUpload>");
    EXPECT_EQ(DeleteObjectsText({"x<y"}), "<Delete><Quiet>true</Quiet><Object><Key>x&lt;y</Key></Object></Delete>");
}

TEST(MultipartUploadTest, PartSizesKeepTheStoresLimits)
{
    const uint64_t mib = 1u << 20;
    EXPECT_EQ(PartBytes(100 * mib, 64 * mib), 16 * mib);
    EXPECT_EQ(PartBytes(13 * mib, 6 * mib), 6 * mib);
    EXPECT_EQ(PartBytes(13 * mib, 1 * mib), SmallestPartBytes);
    // 300 GB in at most 10,000 parts.
    const uint64_t huge = 300000000000ull;
    EXPECT_LE((huge + PartBytes(huge, 64 * mib) - 1) / PartBytes(huge, 64 * mib), LargestPartCount);
}

// What a store's answers make the session do: 5xx, SlowDown and a dropped connection are tried again (six tries
// at most), a refusal at once, each in words.
TEST(S3SessionTest, RetriesWhatTheStoreAsksForAndTellsTheRest)
{
    const std::string page = "<ListBucketResult><IsTruncated>false</IsTruncated></ListBucketResult>";
    const auto error = [](const std::string& code) { return "<Error><Code>" + code + "</Code></Error>"; };
    struct CCase {
        std::vector<int> Statuses; // 0: the connection closed without an answer
        std::string Body;          // of the last answer
        bool Done;
        size_t Requests;
        std::string Told;
    } cases[] = {
        {{503, 500, 200}, page, true, 3, ""},
        {{0, 200}, page, true, 2, ""},
        {{403}, error("SignatureDoesNotMatch"), false, 1, "the secret key is not the access key's"},
        {{404}, error("NoSuchBucket"), false, 1, "the bucket game does not exist"},
        {{403}, error("RequestTimeTooSkewed"), false, 1, "clock differs"},
        {{503, 503, 503, 503, 503, 503, 503}, error("SlowDown"), false, 6, "SlowDown (GET game) (after 6 tries)"},
    };
    for (const CCase& test : cases) {
        std::atomic<size_t> answered{0};
        CHttpTestServer server([&](const CHttpRequest&, CHttpConnection& connection) {
            const size_t at = std::min(answered++, test.Statuses.size() - 1);
            const int status = test.Statuses[at];
            if (status != 0)
                connection.Respond(status, at + 1 == test.Statuses.size() ? test.Body : error("SlowDown"));
        });
        CS3RetryPolicy quick{6, 1, 4};
        CS3Session session({server.Url(""), "us-east-1", "game", true}, {"KEY", "wJalr-the-secret", ""}, nullptr, quick);
        std::vector<CStoredObject> objects;
        std::string told;
        EXPECT_EQ(ListStoredObjects(session, "", &objects, &told), test.Done) << told;
        EXPECT_EQ(server.Requests().size(), test.Requests) << test.Statuses[0];
        EXPECT_NE(told.find(test.Told), std::string::npos) << told;
        EXPECT_EQ(told.find("wJalr-the-secret"), std::string::npos) << told;
    }
}

// An object left unnamed goes only once it and every list served now are older than the grace: a player who took
// the list before the newest (from a cache, or still downloading) may fetch it until then.
TEST(BucketRetentionTest, WaitsUntilTheServedListsAreOlderThanTheGrace)
{
    const std::string old = "aa" + std::string(62, '1'), named = "bb" + std::string(62, '2');
    const std::string answer = R"({"ResultData":{"File":[{"Url":"u","SHA256":")" + named + R"(","Size":5}]}})";
    const auto entry = [](const std::string& key, const std::string& time) {
        return "<Contents><Key>" + key + "</Key><LastModified>" + time + "</LastModified><Size>5</Size></Contents>";
    };
    std::string answerTime;
    CHttpTestServer server([&](const CHttpRequest& request, CHttpConnection& connection) {
        if (request.Target.find("prefix=get%2Fupdate%2F") != std::string::npos)
            connection.Respond(200, "<ListBucketResult>" + entry("get/update/patch", answerTime) + "</ListBucketResult>");
        else if (request.Target.find("list-type") != std::string::npos)
            connection.Respond(200, "<ListBucketResult>" + entry("files/objects/aa/" + old, "2026-11-01T00:00:00.000Z") +
                                        entry("files/objects/bb/" + named, "2026-11-01T00:00:00.000Z") +
                                        "</ListBucketResult>");
        else
            connection.Respond(200, answer);
    });
    CS3Session session({server.Url(""), "us-east-1", "game", true}, {"KEY", "secret", ""}, nullptr);
    int64_t now = 0;
    ASSERT_TRUE(ReadUtcText("2026-12-18T12:00:00Z", &now));
    const int64_t notAfter = now - 7 * 86400;
    struct CCase {
        std::string AnswerTime;
        std::vector<std::string> Deleted;
    } cases[] = {
        {"2026-12-18T11:00:00.000Z", {}}, // the answer replaced an hour ago: the old object stays
        {"2026-12-01T00:00:00.000Z", {"files/objects/aa/" + old}},
    };
    for (const CCase& test : cases) {
        answerTime = test.AnswerTime;
        std::vector<std::string> keys;
        std::string error;
        ASSERT_TRUE(FindUnreferenced(session, "", "files/objects", {}, now, notAfter, &keys, &error)) << error;
        EXPECT_EQ(keys, test.Deleted) << test.AnswerTime;
    }
}

class UploadPlanTest : public ::testing::Test {
protected:
    void Publish(const std::string& baseUrl, const std::vector<std::string>& extra = {})
    {
        WriteFile(Release.File("kq.exe"), "client");
        WriteFile(Release.File("data.pak"), std::string(3000, 'x'));
        std::vector<std::string> args{"publish", Release.Path(), baseUrl, Work.File("site")};
        args.insert(args.end(), extra.begin(), extra.end());
        const CRun run = RunTool(args);
        ASSERT_EQ(run.Code, 0) << run.Err;
    }
    bool Plan(const std::string& prefix, const CS3Location& location)
    {
        Error.clear();
        return PlanUpload(Work.File("site"), prefix, location, &Result, &Error);
    }
    CTempDir Release, Work;
    CUploadPlan Result;
    std::string Error;
};

TEST_F(UploadPlanTest, ObjectsFirstThenListsThenAnswersWithTheirHeaders)
{
    Publish("https://cdn.example.com/files", {"--layout", "content"});
    ASSERT_TRUE(Plan("game", {"https://s3.eu-west-1.amazonaws.com", "eu-west-1", "studio", false})) << Error;
    ASSERT_EQ(Result.Items.size(), 4u); // two objects, the answer and its .gz; the marker and history stay home
    EXPECT_EQ(Result.Items[0].Kind, EUploadKind::Object);
    EXPECT_EQ(Result.Items[1].Kind, EUploadKind::Object);
    EXPECT_EQ(Result.Items[2].Key, "game/get/update/patch");
    EXPECT_EQ(Result.Items[3].Key, "game/get/update/patch.gz");
    // A CDN whose origin is the prefix: objects below it by their path in the site.
    EXPECT_EQ(Result.ObjectKeys, "game/files/objects");
    EXPECT_EQ(Result.Items[0].Key, ObjectKey("game/files/objects", Result.Items[0].Sha256));
    const CNameValues objectHeaders = UploadHeaders(Result.Items[0], 60);
    EXPECT_EQ(objectHeaders[1].second, "public, max-age=31536000, immutable");
    const CNameValues answerHeaders = UploadHeaders(Result.Items[2], 30);
    EXPECT_EQ(answerHeaders[0].second, "application/json");
    EXPECT_EQ(answerHeaders[1].second, "public, max-age=30");
}

TEST_F(UploadPlanTest, ObjectKeysFollowAddressesIntoTheBucket)
{
    Publish("http://127.0.0.1:7480/studio/game/files", {"--layout", "content"});
    const CS3Location gateway{"http://127.0.0.1:7480", "us-east-1", "studio", true};
    ASSERT_TRUE(Plan("game/", gateway)) << Error;
    EXPECT_EQ(Result.ObjectKeys, "game/files/objects");
    // The same addresses cannot be served from another prefix.
    EXPECT_FALSE(Plan("other", gateway));
    EXPECT_NE(Error.find("outside the prefix other/"), std::string::npos) << Error;
    EXPECT_EQ(BucketKeyOfUrl("https://studio.s3.amazonaws.com/game/files/objects/ab/x",
                             {"https://s3.amazonaws.com", "us-east-1", "studio", false}),
              "game/files/objects/ab/x");
    EXPECT_EQ(BucketKeyOfUrl("https://cdn.example.com/studio/x", gateway), "");
}

TEST(UploadPlanPathsTest, ListsAreToldByTheirPath)
{
    const struct {
        const char* Path;
        EListPath Kind;
    } cases[] = {
        {"get/update/patch", EListPath::Answer},          {"get/update/patch.gz", EListPath::Answer},
        {"get/update/beta/patch", EListPath::Answer},     {"get/update/releases/9", EListPath::NumberedList},
        {"get/update/releases/9.gz", EListPath::NumberedList}, {"get/update/beta/releases/12", EListPath::NumberedList},
        {"get/update/beta/releases/x", EListPath::None},  {"get/update//patch", EListPath::None},
        {"get/update/a/b/patch", EListPath::None},         {"files/get/update/patch", EListPath::None},
        {"get/update/report", EListPath::None},
    };
    for (const auto& test : cases)
        EXPECT_EQ(ClassifyListPath(test.Path), test.Kind) << test.Path;
}

TEST(UploadCommandTest, RefusesAnEndpointWithAPath)
{
    // Its path would go into the address but not into what is signed.
    const CRun run = RunTool({"upload", "site", "s3://game/x", "--endpoint", "https://store.example.com/s3"});
    EXPECT_EQ(run.Code, 2);
    EXPECT_NE(run.Err.find("without a path"), std::string::npos) << run.Err;
}

TEST_F(UploadPlanTest, RefusesAPlainSite)
{
    Publish("https://cdn.example.com/files");
    EXPECT_FALSE(Plan("game", {"https://s3.amazonaws.com", "us-east-1", "studio", false}));
    EXPECT_NE(Error.find("--layout content"), std::string::npos) << Error;
}

} // namespace
