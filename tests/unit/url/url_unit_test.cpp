
namespace harrowick {
namespace {

TEST(PercentDecode, DecodesOnlyWholeEscapesAndKeepsBytes) {
  const std::pair<std::string, std::string> cases[] = {{"a%20b", "a b"},
                                                       {"%zz%4", "%zz%4"},
                                                       {"%FF+%2b",
                                                        "\xFF+"
                                                        "+"},
                                                       {"100%", "100%"},
                                                       {"", ""}};
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(percent_decode(input), expected) << input;
}

}  // namespace
}  // namespace harrowick
