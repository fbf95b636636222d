// replay.html in a real browser: Debian's Chromium, headless. Each test writes the run's page
// again with a probe script appended, which acts on the page as a person would (the address,
// the arrow keys, the slider, the timeline's marks) and records what the page then shows; the
// browser prints the document, and the record is read back from it and checked against the
// trace.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>

#include <unistd.h>

#include "support/run_sim.h"

namespace {

using nlohmann::json;

std::string chromium() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        for (const char* name : {"chromium", "chromium-browser"}) {
            const auto candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
            if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
        }
        start = end + 1;
    }
    return {};
}

// Records errors thrown by the page's own script, which runs before the probe.
constexpr const char* kErrorCatcher = R"(<script>
window.pageErrors = [];
window.addEventListener("error", (e) => window.pageErrors.push(String(e.message)));
</script>)";

// Runs the steps (statements of JavaScript, each followed by a snapshot of the page) and
// prints the snapshots, URI-encoded, into the document.
std::string probeScript(const std::vector<std::string>& steps) {
    std::string body;
    for (const std::string& step : steps) body += "  " + step + ";\n  shots.push(await snapshot());\n";
    return R"(<script>
(async () => {
  const $ = (id) => document.getElementById(id);
  const key = (k) => document.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true }));
  const slide = (t) => { const s = $("slider"); s.value = t; s.dispatchEvent(new Event("input", { bubbles: true })); };
  const mark = (text) => [...document.querySelectorAll(".mark")].find((m) => m.title.includes(text));
  const click = (el) => el.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  const hover = (el) => el.dispatchEvent(new MouseEvent("mouseenter"));
  const wait = (ms) => new Promise((r) => setTimeout(r, ms));
  const box = (el) => { const r = el.getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height }; };
  // Where the parts of the page stand in the viewport, and whether the slider is the element
  // that a touch on its middle reaches.
  function layout() {
    const slider = box($("slider"));
    const hit = document.elementFromPoint(slider.left + slider.width / 2, slider.top + slider.height / 2);
    const detail = $("detail");
    return {
      viewport: { width: innerWidth, height: innerHeight },
      pageWidth: document.documentElement.scrollWidth,
      frame: box($("frame")),
      slider,
      sliderReached: hit === $("slider"),
      plots: box($("plots")),
      detail: box(detail),
      detailLines: Math.round(detail.getBoundingClientRect().height / parseFloat(getComputedStyle(detail).lineHeight)),
      description: box($("description")),
    };
  }
  // Each plot's axes: the ticks' values, texts and where they stand (the middle of their
  // text, in the viewport's pixels), the cursor's place and the drawn series' extent.
  function axes(svg) {
    const centre = (el, side) => { const r = el.getBoundingClientRect(); return side === "x" ? r.left + r.width / 2 : r.top + r.height / 2; };
    const ticks = (side) => [...svg.querySelectorAll(".axis-" + side + " .tick")].map((t) => ({
      value: Number(t.dataset.value), text: t.querySelector("text").textContent, at: centre(t.querySelector("line"), side) }));
    const path = svg.querySelector("path.series").getBoundingClientRect();
    return { x: ticks("x"), y: ticks("y"), cursorAt: centre(svg.querySelector("line.cursor"), "x"),
             seriesTop: path.top, seriesBottom: path.bottom };
  }
  async function snapshot() {
    const img = $("frame");
    for (let i = 0; i < 200 && !img.hidden && !(img.complete && img.naturalWidth); ++i) await wait(10);
    const full = $("full-frame");
    const fullShown = !$("full-view").hidden;
    for (let i = 0; i < 200 && fullShown && !(full.complete && full.naturalWidth); ++i) await wait(10);
    return {
      full: fullShown ? { src: full.getAttribute("src"), width: full.getBoundingClientRect().width,
                          naturalWidth: full.naturalWidth } : null,
      axes: Object.fromEntries([...document.querySelectorAll("svg.plot")].map((s) => [s.dataset.series, axes(s)])),
      frame: img.hidden ? null : Number(img.dataset.frame),
      src: img.hidden ? null : img.getAttribute("src"),
      imageWidth: img.naturalWidth,
      time: $("time").textContent,
      frameText: $("frame-number").textContent,
      console: [...document.querySelectorAll("#console li")].map((li) => li.lastChild.textContent),
      cursors: [...document.querySelectorAll("svg.plot")].map((s) => Number(s.querySelector("line.cursor").getAttribute("x1"))),
      plots: Object.fromEntries([...document.querySelectorAll("svg.plot")].map((s) => [s.dataset.series, JSON.parse(s.dataset.values)])),
      plotValues: [...document.querySelectorAll(".plot-title .value")].map((v) => v.textContent),
      marks: document.querySelectorAll(".mark").length,
      detail: $("detail").textContent,
      play: $("play").textContent,
      noFrames: $("no-frames").hidden ? null : $("no-frames").textContent,
      noPanel: $("no-panel") ? $("no-panel").textContent : null,
      description: $("description").textContent,
      layout: layout(),
      errors: window.pageErrors,
    };
  }
  const shots = [];
  try {
)" + body + R"(  } catch (e) { shots.push({ probeError: String(e) }); }
  const out = document.createElement("pre");
  out.id = "probe-result";
  out.textContent = encodeURIComponent(JSON.stringify(shots));
  document.body.appendChild(out);
  // Inside a screen of a given size (see probe), the record goes to the page around it.
  if (window.parent !== window) window.parent.postMessage(out.textContent, "*");
})();
</script>)";
}

std::string percentDecoded(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// A screen of CSS pixels to show the page on.
struct Screen {
    int width;
    int height;
};

// A page that shows `page` in a frame of the screen's size and writes the probe's record,
// which the probe posts from inside, into itself. The browser's own window cannot be made
// narrower than 500 pixels when it prints the document, but a frame can; media queries in the
// page answer to the frame's width as they would to a phone's.
std::string screenPage(const std::string& page, Screen screen) {
    return "<!DOCTYPE html>\n<html><body style=\"margin:0\">\n<iframe src=\"" + page +
           "\" style=\"border:0;display:block;width:" + std::to_string(screen.width) +
           "px;height:" + std::to_string(screen.height) + R"(px"></iframe>
<script>
addEventListener("message", (e) => {
  const out = document.createElement("pre");
  out.id = "probe-result";
  out.textContent = e.data;
  document.body.appendChild(out);
});
</script>
</body></html>
)";
}

// Opens the run's page at `fragment` (e.g. "t=11.3") with the probe, on `screen` when one is
// given, and returns a snapshot after each step.
std::vector<json> probe(const std::filesystem::path& dir, const std::string& fragment,
                        const std::vector<std::string>& steps, std::optional<Screen> screen = std::nullopt) {
    const std::string browser = chromium();
    if (browser.empty()) {
        ADD_FAILURE() << "Chromium is not installed: scripts/deps.sh browser installs it";
        return {};
    }
    std::string page = simtest::readFile(dir / "replay.html");
    page.insert(page.find("<head>") + 6, kErrorCatcher);
    page.insert(page.rfind("</body>"), probeScript(steps));
    const auto probePage = dir / "probe.html";
    simtest::writeFile(probePage, page);
    std::string address = "file://" + probePage.string() + "#" + fragment;
    if (screen) {
        const auto screenFile = dir / "screen.html";
        simtest::writeFile(screenFile, screenPage("probe.html#" + fragment, *screen));
        address = "file://" + screenFile.string();
    }
    const auto profile = simtest::scratchDir("chromium-profile");
    std::vector<std::string> flags{"--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                   "--user-data-dir=" + profile.string(), "--virtual-time-budget=10000", "--dump-dom"};
    // A phone's scrollbars lie over the page and take none of its width.
    if (screen) flags.push_back("--hide-scrollbars");
    flags.push_back(address);
    const auto result = simtest::runProgram(browser, flags);
    const std::string open = "<pre id=\"probe-result\">";
    const std::size_t from = result.out.find(open);
    const std::size_t to = result.out.find("</pre>", from);
    if (result.exitCode != 0 || from == std::string::npos || to == std::string::npos) {
        ADD_FAILURE() << "no probe result; exit " << result.exitCode << "\n" << result.err.substr(0, 2000);
        return {};
    }
    const json shots = json::parse(percentDecoded(result.out.substr(from + open.size(), to - from - open.size())));
    std::vector<json> out(shots.begin(), shots.end());
    for (const json& shot : out) {
        EXPECT_FALSE(shot.contains("probeError")) << shot.dump();
        if (shot.contains("errors")) {
            EXPECT_TRUE(shot["errors"].empty()) << shot["errors"].dump();
        }
    }
    return out;
}

struct RenderedRun {
    std::filesystem::path dir;
    simtest::Trace trace{{}};
    double duration = 0.0;
};

RenderedRun render(const std::filesystem::path& scenario, const std::vector<std::string>& options = {}) {
    RenderedRun run;
    run.dir = simtest::scratchDir("replay") / "out";
    const auto traceFile = run.dir.parent_path() / "trace.jsonl";
    std::vector<std::string> args = options;
    for (const std::string& a : {std::string("--trace"), traceFile.string(), std::string("--out"), run.dir.string(), scenario.string()}) {
        args.push_back(a);
    }
    const auto result = simtest::runSim(args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    run.trace = simtest::Trace(simtest::readTrace(traceFile));
    run.duration = run.trace.records.empty() ? 0.0 : run.trace.records.front().value("duration", 0.0);
    return run;
}

// What the page should show at time t, worked out from the trace.
struct Expected {
    std::optional<int> frame;
    std::vector<std::string> console;
};

Expected expectedAt(const RenderedRun& run, double t) {
    Expected e;
    for (const json& r : run.trace.records) {
        if (r.contains("frame") && r["t"].get<double>() <= t + 1e-6) e.frame = r["frame"].get<int>();
        if (r.contains("log") && r["t"].get<double>() <= t + 1e-6) e.console.push_back(r["log"]);
    }
    return e;
}

void expectShowsTime(const json& shot, const RenderedRun& run, double t) {
    const Expected e = expectedAt(run, t);
    ASSERT_TRUE(e.frame.has_value());
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05d.png", *e.frame);
    EXPECT_EQ(shot["frame"], *e.frame) << "at " << t;
    EXPECT_EQ(shot["src"], name);
    EXPECT_EQ(shot["imageWidth"], 1920) << "the frame's picture did not load";
    char time[32];
    std::snprintf(time, sizeof time, "%.2f s", t);
    EXPECT_EQ(shot["time"], time);
    EXPECT_NE(shot["frameText"].get<std::string>().find("frame " + std::to_string(*e.frame)), std::string::npos);
    EXPECT_EQ(shot["console"].get<std::vector<std::string>>(), e.console) << "at " << t;
    ASSERT_FALSE(shot["cursors"].empty());
    for (const json& x : shot["cursors"]) EXPECT_NEAR(x.get<double>(), 1000.0 * t / run.duration, 0.01) << "at " << t;
}

const std::filesystem::path kDemo = simtest::bundledScenario("demo.json");

TEST(ReplayPage, OpensAtTheTimeInItsAddressAndStepsAFrameWithTheArrowKeys) {
    const RenderedRun run = render(kDemo);
    // 18.3 s: just after the goal at 18.275 s, whose console lines are then shown.
    const auto shots = probe(run.dir, "t=18.3", {"", "key('ArrowRight')", "key('ArrowRight')", "key('ArrowLeft')",
                                                "slide(11.3)", "key('ArrowLeft')"});
    ASSERT_EQ(shots.size(), 6u);
    expectShowsTime(shots[0], run, 18.3);
    EXPECT_NE(shots[0]["console"].dump().find("BLUE SCORED"), std::string::npos);
    expectShowsTime(shots[1], run, 18.5);
    expectShowsTime(shots[2], run, 19.0);
    expectShowsTime(shots[3], run, 18.5);
    expectShowsTime(shots[4], run, 11.3);
    expectShowsTime(shots[5], run, 10.5);
}

TEST(ReplayPage, ClickingATimelineMarkJumpsThereAndHoverTellsWhatItWas) {
    const RenderedRun run = render(kDemo);
    const auto shots = probe(run.dir, "t=2", {"hover(mark('EventGoalScored'))", "click(mark('BLUE SCORED'))",
                                              "click(mark('team: orange'))"});
    ASSERT_EQ(shots.size(), 3u);
    // Hovering shows what the mark was and moves nothing.
    EXPECT_NE(shots[0]["detail"].get<std::string>().find("EventGoalScored"), std::string::npos) << shots[0]["detail"];
    expectShowsTime(shots[0], run, 2.0);
    // A console line's mark.
    EXPECT_NE(shots[1]["detail"].get<std::string>().find("BLUE SCORED"), std::string::npos);
    expectShowsTime(shots[1], run, 18.275);
    // A scenario event's mark.
    EXPECT_NE(shots[2]["detail"].get<std::string>().find("team: orange"), std::string::npos);
    expectShowsTime(shots[2], run, 22.0);
    // One mark for each hook, console line and scenario event.
    std::size_t expected = json::parse(simtest::readFile(kDemo))["events"].size();
    for (const json& r : run.trace.records) expected += r.contains("hook") || r.contains("log");
    EXPECT_EQ(shots[0]["marks"], expected);
}

// The panel's lines of a frame, by their label.
std::optional<std::string> panelValue(const json& frame, const std::string& label) {
    for (const std::string& text : simtest::frameTexts(frame)) {
        if (text.rfind(label + ":", 0) == 0) return text.substr(label.size() + 2);
    }
    return std::nullopt;
}

// The series a page should plot for `label`, worked out from the trace: each frame's number
// (a bound, ">250", at the bound; a unit after it left out), or, for a label whose values are
// words, the state's place in the order the states first appear.
json expectedSeries(const RenderedRun& run, const std::string& label, bool states) {
    json expected = json::array();
    std::vector<std::string> seen;
    for (const json& frame : run.trace.frames()) {
        const auto text = panelValue(frame, label);
        if (!text) continue;
        double v = 0.0;
        if (states) {
            if (std::find(seen.begin(), seen.end(), *text) == seen.end()) seen.push_back(*text);
            v = double(std::find(seen.begin(), seen.end(), *text) - seen.begin());
        } else {
            v = std::stod(text->substr(text->front() == '>' ? 1 : 0));
        }
        expected.push_back({frame["t"], v});
    }
    return expected;
}

TEST(ReplayPage, PlotsHoldThePanelValuesOfEveryFrameAndPlayMovesTheCursor) {
    const RenderedRun run = render(kDemo);
    const auto shots = probe(run.dir, "t=11.3", {"", "click($('play'))", "await wait(1000)"});
    ASSERT_EQ(shots.size(), 3u);
    const json& plots = shots[0]["plots"];
    // Every line of Veltrane's panel that reads "Label: number" ("2500 energy", "0.40/s" with
    // their units), and the ball's state, whose values are words.
    const std::vector<std::string> series{"Ball state", "Balls current charge", "Ball down velocity",
                                          "Car velocity to ball", "Accumulated absorbed energy",
                                          "Calculated absorbed force", "Next ball state in", "Last ball hit"};
    ASSERT_EQ(plots.size(), series.size()) << plots.dump();
    for (const std::string& label : series) {
        const json expected = expectedSeries(run, label, label == "Ball state");
        ASSERT_TRUE(plots.contains(label)) << label;
        EXPECT_GT(expected.size(), 10u) << label;
        EXPECT_EQ(plots[label], expected) << label;
    }
    // Beside each plot, the value at the current frame (660 at 11.3 s).
    for (const json& frame : run.trace.frames()) {
        if (frame["frame"] != 660) continue;
        EXPECT_EQ(shots[0]["plotValues"][0], *panelValue(frame, "Ball state"));
        EXPECT_EQ(shots[0]["plotValues"][1], *panelValue(frame, "Balls current charge"));
        EXPECT_EQ(shots[0]["plotValues"][2], *panelValue(frame, "Ball down velocity"));
    }
    // Playing moves the time, the frame and the cursors on.
    EXPECT_EQ(shots[1]["play"], "Pause");
    const double later = std::stod(shots[2]["time"].get<std::string>());
    EXPECT_GT(later, 11.8);
    EXPECT_GT(shots[2]["frame"].get<int>(), 660);
    EXPECT_EQ(shots[2]["imageWidth"], 1920);
    for (const json& x : shots[2]["cursors"]) EXPECT_GT(x.get<double>(), 1000.0 * 11.8 / run.duration);
}

// On a phone (390 x 844) the page is one column: the frame on top across nearly the whole
// width, the slider under it wide enough to use and not covered, the help text in lines of
// the column's width, the plots below, and nothing wider than the screen. On a wide screen the
// plots stay beside the frame. On both, the slider moves the page to the time it is set to.
TEST(ReplayPage, LaysOutForTheScreenItIsShownOn) {
    const RenderedRun run = render(kDemo);
    for (const Screen screen : {Screen{390, 844}, Screen{1280, 720}}) {
        SCOPED_TRACE(std::to_string(screen.width) + " x " + std::to_string(screen.height));
        const auto shots = probe(run.dir, "t=2", {"", "slide(11.3)"}, screen);
        ASSERT_EQ(shots.size(), 2u);
        const json& layout = shots[0]["layout"];
        const double width = screen.width;
        ASSERT_EQ(layout["viewport"]["width"], screen.width) << "the page was not shown at the screen's width";
        EXPECT_LE(layout["pageWidth"].get<double>(), width) << "the page scrolls sideways";

        const json& frame = layout["frame"];
        const json& slider = layout["slider"];
        const json& plots = layout["plots"];
        const double frameRight = frame["left"].get<double>() + frame["width"].get<double>();
        const double sliderRight = slider["left"].get<double>() + slider["width"].get<double>();
        EXPECT_GE(frame["left"].get<double>(), 0.0);
        EXPECT_LE(frameRight, width);
        EXPECT_NEAR(frame["height"].get<double>(), frame["width"].get<double>() * 1080.0 / 1920.0, 1.0);
        // The slider lies under the frame, inside the screen, and a touch on it reaches it.
        EXPECT_GE(slider["top"].get<double>(), frame["top"].get<double>() + frame["height"].get<double>());
        EXPECT_GE(slider["left"].get<double>(), 0.0);
        EXPECT_LE(sliderRight, width);
        EXPECT_LE(slider["top"].get<double>() + slider["height"].get<double>(), screen.height);
        EXPECT_TRUE(layout["sliderReached"].get<bool>()) << layout.dump();
        EXPECT_LE(layout["detailLines"].get<int>(), 3) << layout["detail"].dump();

        if (screen.width < 500) {
            EXPECT_GE(frame["width"].get<double>(), 0.9 * width) << frame.dump();
            EXPECT_GE(slider["width"].get<double>(), 0.6 * width) << slider.dump();
            EXPECT_GE(layout["detail"]["width"].get<double>(), 0.9 * width);
            EXPECT_GE(layout["description"]["width"].get<double>(), 0.9 * width);
            EXPECT_GE(plots["top"].get<double>(), frame["top"].get<double>() + frame["height"].get<double>());
        } else {
            EXPECT_GE(plots["left"].get<double>(), frameRight) << plots.dump();
            EXPECT_LT(plots["top"].get<double>(), frame["top"].get<double>() + frame["height"].get<double>());
        }
        expectShowsTime(shots[0], run, 2.0);
        expectShowsTime(shots[1], run, 11.3);
    }
}

TEST(ReplayPage, RunWithoutFramesSaysSoAndStillShowsWhatHappened) {
    const auto dir = simtest::scratchDir("no-frames");
    // A description that would end the page's script if it were pasted in as it is.
    const std::string description = "</script><b>not bold</b> \xE2\x80\xA8 & done";
    json scenario = {{"name", "empty"}, {"description", description}, {"duration", 2},
                     {"capture", {{"frames", json::array()}}}, {"events", {{{"t", 1.0}, {"goal", true}}}}};
    simtest::writeFile(dir / "empty.json", scenario.dump());
    const RenderedRun run = render(dir / "empty.json");
    EXPECT_TRUE(run.trace.frames().empty());
    const auto shots = probe(run.dir, "t=1.5", {""});
    ASSERT_EQ(shots.size(), 1u);
    const json& shot = shots[0];
    EXPECT_EQ(shot["description"], description);
    EXPECT_NE(shot["noFrames"].get<std::string>().find("No frames were captured"), std::string::npos) << shot;
    EXPECT_NE(shot["noPanel"].get<std::string>().find("No frames were captured"), std::string::npos) << shot;
    EXPECT_TRUE(shot["frame"].is_null());
    EXPECT_EQ(shot["time"], "1.50 s");
    EXPECT_EQ(shot["console"].get<std::vector<std::string>>(), expectedAt(run, 1.5).console);
    EXPECT_GT(shot["marks"].get<int>(), 1);
}

TEST(ReplayPage, FramesWithoutPanelTextSayThereIsNothingToPlot) {
    const RenderedRun run = render(simtest::bundledScenario("not-breakout.json"));
    const auto shots = probe(run.dir, "t=3", {""});
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_NE(shots[0]["noPanel"].get<std::string>().find("no status panel text"), std::string::npos) << shots[0];
    EXPECT_TRUE(shots[0]["plots"].empty());
    EXPECT_EQ(shots[0]["frame"], 180);
    EXPECT_GT(shots[0]["imageWidth"].get<int>(), 0);
}

// A plugin's own "Label: value" lines (the fixture's speed in km/h, a gap with decimals that
// goes below zero, a mode that is a word) are plotted, and a line without a colon is not.
RenderedRun renderLabelledValues() {
    const auto dir = simtest::scratchDir("labelled-values");
    simtest::writeFile(dir / "s.json", R"({"name": "labelled", "duration": 2, "capture": {"every": 6}})");
    return render(dir / "s.json", {"--plugin", VELTRANE_LABELLED_VALUES_PLUGIN_PATH});
}

TEST(ReplayPage, PlotsTheLabelledNumbersOfAnyPlugin) {
    const RenderedRun run = renderLabelledValues();
    const auto shots = probe(run.dir, "t=1", {""});
    ASSERT_EQ(shots.size(), 1u);
    const json& plots = shots[0]["plots"];
    ASSERT_EQ(plots.size(), 3u) << plots.dump();
    for (const auto& [label, states] : {std::pair{"Speed", false}, {"Gap", false}, {"Mode", true}}) {
        ASSERT_TRUE(plots.contains(label)) << label;
        const json expected = expectedSeries(run, label, states);
        EXPECT_EQ(plots[label], expected) << label;
        EXPECT_EQ(expected.size(), run.trace.frames().size()) << label;
    }
    // The gap goes below zero, and the mode takes both its words.
    double lowestGap = 0.0;
    for (const json& point : plots["Gap"]) lowestGap = std::min(lowestGap, point[1].get<double>());
    EXPECT_LT(lowestGap, 0.0);
    std::set<double> modes;
    for (const json& point : plots["Mode"]) modes.insert(point[1].get<double>());
    EXPECT_EQ(modes, (std::set<double>{0.0, 1.0}));
    // Beside each plot, the line's value as the frame shown (the last at or before 1 s) has
    // it, unit and all.
    std::optional<json> shown;
    for (const json& frame : run.trace.frames()) {
        if (frame["t"].get<double>() <= 1.0 + 1e-6) shown = frame;
    }
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shots[0]["frame"], (*shown)["frame"]);
    EXPECT_EQ(shots[0]["plotValues"][0], *panelValue(*shown, "Speed"));
    EXPECT_EQ(shots[0]["plotValues"][1], *panelValue(*shown, "Gap"));
    EXPECT_EQ(shots[0]["plotValues"][2], *panelValue(*shown, "Mode"));
    EXPECT_NE(shots[0]["plotValues"][0].get<std::string>().find(" km/h"), std::string::npos);
}

// Each plot has its scale on both axes: the time in seconds along the bottom, from 0 to the
// match's end, and the values up the side, covering what is drawn; the ticks stand where
// their values are drawn (the cursor at a tick's time, the series' extremes at theirs).
TEST(ReplayPage, PlotsHaveAxesWithTheirScale) {
    const RenderedRun run = renderLabelledValues();
    auto first = probe(run.dir, "t=0", {""});
    ASSERT_EQ(first.size(), 1u);
    const json& firstAxes = first[0]["axes"];
    ASSERT_EQ(firstAxes.size(), 3u) << firstAxes.dump();
    // The page again, at the time of the second tick of the time axis.
    const double tickTime = firstAxes["Speed"]["x"].size() > 1 ? firstAxes["Speed"]["x"][1]["value"].get<double>() : 0.0;
    char fragment[32];
    std::snprintf(fragment, sizeof fragment, "t=%g", tickTime);
    const auto shots = probe(run.dir, fragment, {""});
    ASSERT_EQ(shots.size(), 1u);
    for (const auto& [label, axes] : shots[0]["axes"].items()) {
        SCOPED_TRACE(label);
        const json& x = axes["x"];
        const json& y = axes["y"];
        ASSERT_GE(x.size(), 3u) << x.dump();
        ASSERT_GE(y.size(), 2u) << y.dump();
        EXPECT_EQ(x[0]["value"], 0.0);
        EXPECT_LE(x.back()["value"].get<double>(), run.duration + 1e-9);
        for (std::size_t i = 0; i < x.size(); ++i) {
            const std::string text = x[i]["text"];
            EXPECT_TRUE(text.size() > 2 && text.compare(text.size() - 2, 2, " s") == 0) << text;
            EXPECT_NEAR(std::stod(text), x[i]["value"].get<double>(), 1e-9) << text;
            if (i > 0) {
                EXPECT_GT(x[i]["at"].get<double>(), x[i - 1]["at"].get<double>());
            }
        }
        EXPECT_NEAR(axes["cursorAt"].get<double>(), x[1]["at"].get<double>(), 1.0) << "the cursor is not at the tick";
        // Up the side: values rising as the ticks go up, evenly spaced.
        for (std::size_t i = 1; i < y.size(); ++i) {
            EXPECT_GT(y[i]["value"].get<double>(), y[i - 1]["value"].get<double>());
            EXPECT_LT(y[i]["at"].get<double>(), y[i - 1]["at"].get<double>());
        }
        const double v0 = y.front()["value"].get<double>(), p0 = y.front()["at"].get<double>();
        const double pixelsPerUnit = (y.back()["at"].get<double>() - p0) / (y.back()["value"].get<double>() - v0);
        for (const json& t : y) {
            EXPECT_NEAR(t["at"].get<double>(), p0 + (t["value"].get<double>() - v0) * pixelsPerUnit, 0.5) << y.dump();
        }
        double lo = 1e300, hi = -1e300;
        for (const json& point : shots[0]["plots"][label]) {
            lo = std::min(lo, point[1].get<double>());
            hi = std::max(hi, point[1].get<double>());
        }
        EXPECT_LE(v0, lo);
        EXPECT_GE(y.back()["value"].get<double>(), hi);
        EXPECT_NEAR(axes["seriesTop"].get<double>(), p0 + (hi - v0) * pixelsPerUnit, 2.0);
        EXPECT_NEAR(axes["seriesBottom"].get<double>(), p0 + (lo - v0) * pixelsPerUnit, 2.0);
        if (label == "Mode") {
            EXPECT_EQ(y[0]["text"], "Chasing");
            EXPECT_EQ(y[1]["text"], "Waiting");
        } else {
            for (const json& t : y) EXPECT_NEAR(std::stod(t["text"].get<std::string>()), t["value"].get<double>(), 1e-9);
        }
    }
}

// A click on the frame shows it at its full size, the frame the page is at, until a click or
// Escape closes it.
TEST(ReplayPage, ClickingTheFrameShowsItFullSizeUntilAClickOrEscape) {
    const RenderedRun run = renderLabelledValues();
    const auto shots = probe(run.dir, "t=1", {"", "click($('frame'))", "key('ArrowRight')", "key('Escape')",
                                              "click($('frame'))", "click($('full-view'))"});
    ASSERT_EQ(shots.size(), 6u);
    EXPECT_TRUE(shots[0]["full"].is_null());
    for (const int open : {1, 2, 4}) {
        const json& full = shots[open]["full"];
        ASSERT_FALSE(full.is_null()) << "step " << open;
        EXPECT_EQ(full["src"], shots[open]["src"]) << "the full view shows another frame than the page";
        EXPECT_EQ(full["naturalWidth"], 1920);
        EXPECT_EQ(full["width"], 1920) << "not shown at its full size";
    }
    EXPECT_NE(shots[2]["src"], shots[1]["src"]) << "the arrow key did not step";
    EXPECT_TRUE(shots[3]["full"].is_null()) << "Escape did not close it";
    EXPECT_TRUE(shots[5]["full"].is_null()) << "a click did not close it";
    EXPECT_EQ(shots[5]["frame"], shots[2]["frame"]) << "closing it moved the page";
}

}  // namespace
