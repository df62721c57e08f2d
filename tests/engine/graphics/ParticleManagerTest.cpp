/*
 * Drives the global particle manager with small text files: particle and effect blocks are
 * imported, effects are created by name, the frame clock is moved and the manager polled, and the
 * resulting systems, emitters and particles are compared with values worked out in the tests. The
 * simulation moves in whole steps, so times are given mostly as step counts. Types have to be
 * imported before an effect that uses them is created, because the systems of an effect block are
 * read at creation. Failures show as a false or null result together with a log line, which is
 * read back. Types and running effects stay in the manager until it is terminated, as teardown
 * does.
 */
#include "engine/graphics/ParticleManager.h"

#include "engine/core/Cast.h"
#include "engine/core/Logger.h"
#include "engine/core/ThreadRandom.h"
#include "engine/graphics/GraphicsLuaBindings.h"
#include "engine/graphics/Particle.h"
#include "engine/graphics/ParticleAffector.h"
#include "engine/graphics/ParticleEffect.h"
#include "engine/graphics/ParticleEffectType.h"
#include "engine/graphics/ParticleEmitter.h"
#include "engine/graphics/ParticleSystem.h"
#include "engine/graphics/ParticleType.h"
#include "engine/resources/QMMLNode.h"
#include "engine/script/LuaInterface.h"
#include "tests/engine/graphics/GraphicsFixture.h"
#include "tests/support/LogCapture.h"

#include <cmath>
#include <random>
#include <string>

namespace {

// Expected values are built from the simulation's own step. The clock helper spells the same step
// as 16600 microseconds, so a new step length has to be changed there too.
constexpr float dt = ParticleSystem::StepSeconds;

// A particle that sits still where it is born: every random range is a single value.
constexpr const char* stillParticle = "Particle\n"
                                      "  name: dot\n"
                                      "  position-radius: 0\n"
                                      "  velocity: 0\n"
                                      "  acceleration: 0\n"
                                      "  duration: 100\n"
                                      "  size: 4 4\n";

// Gives each test an empty manager and short helpers to import text, set the clock and reach the
// results.
class Particles : public TextureFilesTest
{
protected:
    // The manager outlives the fixture, so types and effects left in it would be seen by the next
    // test.
    void TearDown() override
    {
        g_particles.terminate();
        TextureFilesTest::TearDown();
    }

    // Writes `text` as /<name>.qmps and imports it by its name without the extension.
    bool import(const std::string& name, const std::string& text)
    {
        // The extension is added to the file name here and left off in the import, which resolves
        // it. Using a name again overwrites the earlier file.
        m_dir.write(name + ".qmps", text);
        return g_particles.importParticle("/" + name);
    }

    // Puts the frame clock at `steps` whole steps (and a little) after 0, where effects are made.
    void clockAtSteps(int steps) { g_clock.setMicros(int64_t(steps) * 16600 + 100); }

    // Needs at least one logged line, so it is for use after a call that is expected to log.
    static std::string lastLog() { return testing_support::loggedTexts(g_logger).back(); }

    // The reference is good as long as the effect keeps its system; a finished system is taken out
    // by a later poll. The count is checked with EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    static const ParticleSystem& onlySystem(const ParticleEffectPtr& effect)
    {
        EXPECT_EQ(effect->getSystems().size(), 1u);
        return *effect->getSystems().front();
    }
};

TEST_F(Particles, ParticleBlockReadsEveryKey)
{
    // A key without prefix sets both ends of a range, and a min- or max- key after it moves one
    // end: position-radius 7 followed by min-position-radius 2 gives 2 to 7.
    ASSERT_TRUE(import("keys", "Particle\n"
                               "  name: spark\n"
                               "  position-radius: 7\n"
                               "  min-position-radius: 2\n"
                               "  position-angle: 90\n"
                               "  max-position-angle: 180\n"
                               "  velocity: 10\n"
                               "  min-velocity: 5\n"
                               "  min-velocity-angle: 45\n"
                               "  max-velocity-angle: 135\n"
                               "  acceleration: 3\n"
                               "  max-acceleration: 4\n"
                               "  acceleration-angle: 270\n"
                               "  min-acceleration-angle: 260\n"
                               "  min-duration: 1.5\n"
                               "  max-duration: 2.5\n"
                               "  ignore-physics-after: 0.5\n"
                               "  size: 8 6\n"
                               "  final-size: 16 12\n"
                               "  random-size-multiplier: 0.5 2\n"
                               "  colors: red   #00ff0080 blue\n"
                               "  colors-stops: 0 0.25 1\n"
                               "  composition-mode: addition\n"
                               "  unknown-key: is ignored\n"));
    const ParticleTypePtr type = g_particles.getParticleType("spark");
    ASSERT_TRUE(type);
    EXPECT_FLOAT_EQ(type->getMinPositionRadius(), 2);
    EXPECT_FLOAT_EQ(type->getMaxPositionRadius(), 7);
    // Angles are written in degrees and kept in radians: 90 becomes 1.5707963.
    EXPECT_FLOAT_EQ(type->getMinPositionAngle(), 1.5707963f);
    EXPECT_FLOAT_EQ(type->getMaxPositionAngle(), 180 * 0.017453292f);
    EXPECT_FLOAT_EQ(type->getMinVelocity(), 5);
    EXPECT_FLOAT_EQ(type->getMaxVelocity(), 10);
    EXPECT_FLOAT_EQ(type->getMinVelocityAngle(), 45 * 0.017453292f);
    EXPECT_FLOAT_EQ(type->getMaxVelocityAngle(), 135 * 0.017453292f);
    EXPECT_FLOAT_EQ(type->getMinAcceleration(), 3);
    EXPECT_FLOAT_EQ(type->getMaxAcceleration(), 4);
    EXPECT_FLOAT_EQ(type->getMinAccelerationAngle(), 260 * 0.017453292f);
    EXPECT_FLOAT_EQ(type->getMaxAccelerationAngle(), 270 * 0.017453292f);
    EXPECT_FLOAT_EQ(type->getMinDuration(), 1.5f);
    EXPECT_FLOAT_EQ(type->getMaxDuration(), 2.5f);
    EXPECT_FLOAT_EQ(type->getIgnorePhysicsAfter(), 0.5f);
    EXPECT_EQ(type->getStartSize(), Size(8, 6));
    EXPECT_EQ(type->getFinalSize(), Size(16, 12));
    // The two numbers of the one key are the lower and upper multiplier.
    EXPECT_FLOAT_EQ(type->getMinSizeMultiplier(), 0.5f);
    EXPECT_FLOAT_EQ(type->getMaxSizeMultiplier(), 2);
    ASSERT_EQ(type->getColors().size(), 3u);
    EXPECT_EQ(type->getColors()[0], Color::red);
    // The alpha comes last in the hexadecimal form, and 0x80 is 128. The extra spaces before this
    // colour in the file do not produce an empty entry.
    EXPECT_EQ(type->getColors()[1], Color(0, 255, 0, 128));
    EXPECT_EQ(type->getColors()[2], Color::blue);
    EXPECT_EQ(type->getColorStops(), (std::vector<float>{0, 0.25f, 1}));
    // The mode is kept as a number: addition is 2, and the default checked in the next test is 0.
    EXPECT_EQ(type->getCompositionMode(), 2);
    EXPECT_FALSE(type->getTexture());
}

TEST_F(Particles, EmptyParticleBlockTakesTheDefaultsAndOneHalfTransparentWhite)
{
    ASSERT_TRUE(import("empty", "Particle\n"));
    const ParticleTypePtr type = g_particles.getParticleType("");
    ASSERT_TRUE(type);
    // The default is one colour with one stop, so the two lists match in length even when the
    // block gives neither.
    EXPECT_EQ(type->getColors(), std::vector<Color>{Color(255, 255, 255, 128)});
    EXPECT_EQ(type->getColorStops(), std::vector<float>{0});
    EXPECT_EQ(type->getCompositionMode(), 0);
    EXPECT_EQ(type->getStartSize(), Size(32, 32));
    EXPECT_FLOAT_EQ(type->getMinVelocity(), 32);
    EXPECT_FLOAT_EQ(type->getMaxVelocity(), 64);
    EXPECT_FLOAT_EQ(type->getMaxPositionRadius(), 3);
    // A full turn in radians, so that by default particles leave in any direction.
    EXPECT_FLOAT_EQ(type->getMaxVelocityAngle(), 6.2831855f);
    EXPECT_FLOAT_EQ(type->getMaxDuration(), 10);
    // A negative value means that physics runs for the whole life.
    EXPECT_FLOAT_EQ(type->getIgnorePhysicsAfter(), -1);

    // A word other than the three modes leaves the mode unchanged.
    ASSERT_TRUE(import("odd", "Particle\n  name: odd\n  composition-mode: sideways\n"));
    EXPECT_EQ(g_particles.getParticleType("odd")->getCompositionMode(), 0);
}

// Blocks are read in file order and reading stops at the first error: what came before stays
// registered, while the broken block and those after it are not.
TEST_F(Particles, MalformedFilesLogTheirErrorAndKeepEarlierBlocks)
{
    struct Case
    {
        const char* block;
        std::string message;
    };
    // The readable name of std::string depends on the standard library, so it is worked out
    // instead of written down.
    const std::string text = stdext::demangle_type<std::string>();
    const Case cases[] = {
        {"  colors: red green blue\n  colors-stops: 0 1\n", "particle colors must be equal to colorstops-1"},
        // Without colours the one default colour meets two stops.
        {"  colors-stops: 0 1\n", "particle colors must be equal to colorstops-1"},
        {"  velocity: fast\n", "QMML error in '/broken.qmps:5': failed to cast node value 'fast' to type 'float'"},
        {"  colors: red nocolour(\n", "failed to cast value of type '" + text + "' to type 'Color'"},
        // Stops take digits, '-' and '.' only.
        {"  colors: red blue\n  colors-stops: 0 1e-1\n", "failed to cast value of type '" + text + "' to type 'float'"},
        {"  size: wide\n", "QMML error in '/broken.qmps:5': failed to cast node value 'wide' to type 'TSize<int>'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        // Without this the first block of the previous case would still be registered and could
        // hide a failure to read it now.
        g_particles.terminate();
        const std::string file = std::string("Particle\n  name: first\n") + "Particle\n  name: bad\n" + c.block +
                                 "Particle\n  name: after\n";
        EXPECT_FALSE(import("broken", file));
        // Only the end is compared, because the logger may put its own text in front.
        EXPECT_TRUE(lastLog().ends_with("could not load particles file /broken.qmps: " + c.message)) << lastLog();
        EXPECT_TRUE(g_particles.getParticleType("first"));
        EXPECT_FALSE(g_particles.getParticleType("bad"));
        EXPECT_FALSE(g_particles.getParticleType("after"));
    }
    // Three colours with three stops are accepted.
    EXPECT_TRUE(import("fine", "Particle\n  name: ok\n  colors: red green blue\n  colors-stops: 0 0.5 1\n"));
}

TEST_F(Particles, MissingOrUnparsableFileIsLoggedWithItsResolvedName)
{
    // The path is given without an extension, yet the log must show the one that was looked for.
    EXPECT_FALSE(g_particles.importParticle("/nowhere"));
    EXPECT_NE(lastLog().find("could not load particles file /nowhere.qmps: "), std::string::npos) << lastLog();
    // Indentation by a tab is a parse error, so not even the block's header is registered.
    EXPECT_FALSE(import("tabs", "Particle\n\tname: x\n"));
    EXPECT_NE(lastLog().find("could not load particles file /tabs.qmps: "), std::string::npos) << lastLog();
    EXPECT_TRUE(g_particles.getParticleTypes().empty());
}

TEST_F(Particles, EffectBlocksRegisterByNameAndLaterOnesReplace)
{
    // Two blocks share a name and the second one wins, as does the later of its two descriptions.
    // The unknown block between them is skipped without an error.
    const std::string text = "Effect\n"
                             "  name: glow\n"
                             "  description: first\n"
                             "  System\n"
                             "Other\n"
                             "  name: ignored\n"
                             "Effect\n"
                             "  name: glow\n"
                             "  description: second\n"
                             "  description: third\n";
    ASSERT_TRUE(import("effects", text));
    ASSERT_EQ(g_particles.getEffectsTypes().size(), 1u);
    const ParticleEffectTypePtr glow = g_particles.getEffectsTypes().at("glow");
    EXPECT_EQ(glow->getDescription(), "third");
    // The type keeps its node because the systems under it are read later, when an effect is
    // created.
    ASSERT_TRUE(glow->getNode());
    EXPECT_EQ(glow->getNode()->valueAt<std::string>("name", ""), "glow");

    // A second import replaces every type by a fresh one.
    m_dir.write("dot.qmps", stillParticle);
    // A path that already has the extension works as well as one without it.
    ASSERT_TRUE(g_particles.importParticle("/dot.qmps"));
    const ParticleTypePtr dot = g_particles.getParticleType("dot");
    ASSERT_TRUE(import("effects", text));
    ASSERT_TRUE(g_particles.importParticle("/dot"));
    // The old types are still held here, so a different pointer proves that a new object was made.
    EXPECT_NE(g_particles.getEffectsTypes().at("glow"), glow);
    EXPECT_NE(g_particles.getParticleType("dot"), dot);
}

TEST_F(Particles, FailedCreationsLogAndRegisterNothing)
{
    // The import succeeds although the effects cannot be built: emitters and affectors are not
    // looked at until creation.
    ASSERT_TRUE(import("effects", std::string(stillParticle) + "Effect\n"
                                                               "  name: orphan\n"
                                                               "  System\n"
                                                               "    Emitter\n"
                                                               "      particle-type: missing\n"
                                                               "Effect\n"
                                                               "  name: unnamed\n"
                                                               "  System\n"
                                                               "    Emitter\n"
                                                               "Effect\n"
                                                               "  name: badgravity\n"
                                                               "  System\n"
                                                               "    Emitter\n"
                                                               "      particle-type: dot\n"
                                                               "    GravityAffector\n"
                                                               "      gravity: strong\n"));
    struct Case
    {
        std::string name;
        std::string message;
    };
    // The line in the last message counts from the top of the file: 7 lines of the particle, 5 of
    // the first effect, 4 of the second, and the gravity key is the seventh of the third, so 23.
    const Case cases[] = {
        {"nothing", "effect type not found"},
        {"orphan", "emitter didn't provide a valid particle type"},
        {"unnamed", "emitter didn't provide a valid particle type"},
        {"badgravity", "QMML error in '/effects.qmps:23': failed to cast node value 'strong' to type 'float'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh message is expected for each name, so a silent failure would leave the previous
        // name in the last line and be noticed.
        EXPECT_EQ(g_particles.createEffect(c.name), nullptr);
        EXPECT_TRUE(lastLog().ends_with("failed to create effect '" + c.name + "': " + c.message)) << lastLog();
    }
    // Even the effect whose emitter was read correctly before the gravity failed must not be left
    // running half built.
    EXPECT_TRUE(g_particles.getEffects().empty());
    // Failed creations leave the imported types alone: three effects and the one particle.
    EXPECT_EQ(g_particles.getEffectsTypes().size(), 3u);
    EXPECT_EQ(g_particles.getParticleTypes().size(), 1u);
}

TEST_F(Particles, CreatedEffectReadsEmittersAndAffectorsOfEachSystem)
{
    // Holds some parts that must be passed over: an affector of unknown kind, and an emitter
    // placed directly under the effect instead of in a system. The last system is empty but still
    // counts.
    ASSERT_TRUE(import("full", std::string(stillParticle) + "Effect\n"
                                                            "  name: full\n"
                                                            "  System\n"
                                                            "    Emitter\n"
                                                            "      position: 20 10\n"
                                                            "      duration: 2\n"
                                                            "      delay: 0.5\n"
                                                            "      burst-rate: 4\n"
                                                            "      burst-count: 3\n"
                                                            "      particle-type: dot\n"
                                                            "    GravityAffector\n"
                                                            "      delay: 1\n"
                                                            "      duration: 3\n"
                                                            "      angle: 90\n"
                                                            "      gravity: 20\n"
                                                            "    AttractionAffector\n"
                                                            "      position: 5 6\n"
                                                            "      acceleration: 50\n"
                                                            "      velocity-reduction-percent: 10\n"
                                                            "      repelish: true\n"
                                                            "    CustomAffector\n"
                                                            "  Emitter\n"
                                                            "  System\n"));
    const ParticleEffectPtr effect = g_particles.createEffect("full");
    ASSERT_TRUE(effect);
    EXPECT_EQ(g_particles.getEffects().front(), effect);
    EXPECT_EQ(effect->getEffectType()->getName(), "full");
    ASSERT_EQ(effect->getSystems().size(), 2u);
    const ParticleSystem& system = *effect->getSystems().front();
    ASSERT_EQ(system.getEmitters().size(), 1u);
    const ParticleEmitter& emitter = *system.getEmitters().front();
    EXPECT_EQ(emitter.getPosition(), Point(20, 10));
    EXPECT_FLOAT_EQ(emitter.getDuration(), 2);
    EXPECT_FLOAT_EQ(emitter.getDelay(), 0.5f);
    EXPECT_FLOAT_EQ(emitter.getBurstRate(), 4);
    EXPECT_EQ(emitter.getBurstCount(), 3);
    // The emitter shares the manager's type object instead of keeping a copy.
    EXPECT_EQ(emitter.getParticleType(), g_particles.getParticleType("dot"));

    // Two and not three, since the unknown affector creates nothing.
    ASSERT_EQ(system.getAffectors().size(), 2u);
    // The cast checks the concrete kind, and looking at the front checks that affectors keep their
    // order in the file.
    const auto* gravity = dynamic_cast<const GravityAffector*>(system.getAffectors().front().get());
    ASSERT_TRUE(gravity);
    EXPECT_FLOAT_EQ(gravity->getDelay(), 1);
    EXPECT_FLOAT_EQ(gravity->getDuration(), 3);
    EXPECT_FLOAT_EQ(gravity->getAngle(), 90 * 0.017453292f);
    EXPECT_FLOAT_EQ(gravity->getGravity(), 20);
    const auto* attraction = dynamic_cast<const AttractionAffector*>(system.getAffectors().back().get());
    ASSERT_TRUE(attraction);
    // Without keys an affector starts at once and has a duration of -1, which sets no end.
    EXPECT_FLOAT_EQ(attraction->getDelay(), 0);
    EXPECT_FLOAT_EQ(attraction->getDuration(), -1);
    EXPECT_EQ(attraction->getPosition(), Point(5, 6));
    EXPECT_FLOAT_EQ(attraction->getAcceleration(), 50);
    EXPECT_FLOAT_EQ(attraction->getVelocityReductionPercent(), 10);
    EXPECT_TRUE(attraction->isRepelish());
    EXPECT_TRUE(effect->getSystems().back()->getEmitters().empty());
}

// One still particle from an emitter at (20, 10), steered by the affector block given.
std::string steeredEffect(const std::string& affector)
{
    // The affector text continues the System block, so it must be indented by four spaces; with no
    // text the particle just rests. The second burst would come after 1000 seconds, far beyond
    // these tests.
    return std::string(stillParticle) +
           "Effect\n"
           "  name: steered\n"
           "  System\n"
           "    Emitter\n"
           "      position: 20 10\n"
           "      burst-count: 1\n"
           "      burst-rate: 0.001\n"
           "      particle-type: dot\n" +
           affector;
}

// The step as the simulation is meant to run it, for one particle and one affector that changes
// its velocity: the affector turns active at its second step, then every step it changes the
// velocity before the particle moves by it (vertical velocity points up the screen).
template<typename Steer> PointF expectedPosition(PointF position, int steps, Steer steer)
{
    PointF velocity;
    // The first step moves with zero velocity, so a run of 30 steps steers 29 times. Steering
    // comes before the move, so a changed velocity counts in the same step.
    for (int i = 0; i < steps; ++i) {
        if (i >= 1)
            velocity = steer(position, velocity);
        position.x += velocity.x * dt;
        position.y -= velocity.y * dt;
    }
    return position;
}

TEST_F(Particles, SystemRunsWholeStepsAndCarriesTheRemainder)
{
    ASSERT_TRUE(import("steps", steeredEffect("")));
    const ParticleEffectPtr effect = g_particles.createEffect("steered");
    ASSERT_TRUE(effect);
    const ParticleSystem& system = onlySystem(effect);

    // 10 ms is less than one step of 16.6 ms, so nothing is born and the update time must stay at
    // 0.
    g_clock.setMicros(10000);
    g_particles.poll();
    EXPECT_TRUE(system.getParticles().empty());
    EXPECT_FLOAT_EQ(system.getLastUpdateTime(), 0);

    g_clock.setMicros(50000);
    g_particles.poll();
    ASSERT_EQ(system.getParticles().size(), 1u);
    // 50 ms holds three whole steps, 49.8 ms. The particle born in the first of them is also
    // advanced by it, which makes its age three steps.
    EXPECT_NEAR(system.getParticles().front()->getElapsedTime(), 3 * dt, 1e-6);
    // The left over 0.2 ms is not dropped: the update time stands at 0.0498, so the next step
    // falls due at 0.0664.
    EXPECT_NEAR(system.getLastUpdateTime(), 0.05f - 0.0002f, 1e-6);
}

TEST_F(Particles, GravityPullsDownTheScreen)
{
    ASSERT_TRUE(import("gravity", steeredEffect("    GravityAffector\n")));
    const ParticleEffectPtr effect = g_particles.createEffect("steered");
    ASSERT_TRUE(effect);
    clockAtSteps(30);
    g_particles.poll();
    const Particle& particle = *onlySystem(effect).getParticles().front();
    // Uses the defaults of an affector block without keys: 9.8 at 4.712389 radians, or 270
    // degrees, where the sine is -1. Vertical velocity turns negative and y grows.
    const PointF expected = expectedPosition(PointF(20, 10), 30, [](const PointF&, const PointF& velocity) {
        return velocity + PointF(std::cos(4.712389f), std::sin(4.712389f)) * (9.8f * dt);
    });
    EXPECT_GT(particle.getPosition().y, 10.5f);
    EXPECT_NEAR(particle.getPosition().y, expected.y, 1e-4);
    EXPECT_NEAR(particle.getPosition().x, 20, 1e-4);
    // The drawn rectangle centres the 4 x 4 particle on its whole-pixel position.
    EXPECT_EQ(particle.getRect(), Rect(18, int(expected.y) - 2, 4, 4));
}

TEST_F(Particles, AttractionPullsAndRepelishPushes)
{
    // The sign is the expected direction of the acceleration, 1 towards the point and -1 away from
    // it.
    struct Case
    {
        const char* repelish;
        float sign;
    };
    for (const Case& c : {Case{"false", 1.0f}, Case{"true", -1.0f}}) {
        SCOPED_TRACE(c.repelish);
        // Both cases start from an empty manager at time 0; with the clock left at step 20 the
        // second effect would not get its 20 steps.
        g_particles.terminate();
        g_clock.setMicros(0);
        ASSERT_TRUE(import("attract", steeredEffect(std::string("    AttractionAffector\n"
                                                                "      position: 40 40\n"
                                                                "      acceleration: 100\n"
                                                                "      velocity-reduction-percent: 20\n"
                                                                "      repelish: ") +
                                                    c.repelish + "\n")));
        const ParticleEffectPtr effect = g_particles.createEffect("steered");
        ASSERT_TRUE(effect);
        clockAtSteps(20);
        g_particles.poll();
        ASSERT_EQ(onlySystem(effect).getParticles().size(), 1u);
        const PointF at = onlySystem(effect).getParticles().front()->getPosition();
        const PointF expected =
            expectedPosition(PointF(20, 10), 20, [&](const PointF& position, const PointF& velocity) {
                // The vertical part is reversed because velocity points up: from (20, 10) to (40,
                // 40) it is (20, -30), with a length of about 36.06.
                const PointF d(40 - position.x, position.y - 40);
                const float length = std::sqrt(d.x * d.x + d.y * d.y);
                // The direction is scaled to length 1, so the pull is equally strong at any
                // distance.
                const PointF v = velocity + d / length * 100.0f * dt * c.sign;
                // The reduction is a percentage per second and is taken after the acceleration: 20
                // percent leaves 1 - 0.2 * 0.0166 = 0.99668 of the velocity in a step.
                return v - v * 0.2f * dt;
            });
        EXPECT_NEAR(at.x, expected.x, 1e-3);
        EXPECT_NEAR(at.y, expected.y, 1e-3);
        // Towards (40, 40) means right and down; away means left and up.
        EXPECT_EQ(at.x > 20.5f, c.sign > 0);
        EXPECT_EQ(at.y > 10.5f, c.sign > 0);
        EXPECT_EQ(at.x < 19.5f, c.sign < 0);
    }
}

// At distance zero there is no direction, and dividing by the length would give NaN. The affector
// has to leave such a particle alone.
TEST_F(Particles, ParticleOnTheAttractionPointStays)
{
    ASSERT_TRUE(import("still", steeredEffect("    AttractionAffector\n"
                                              "      position: 20 10\n"
                                              "      acceleration: 500\n")));
    const ParticleEffectPtr effect = g_particles.createEffect("steered");
    ASSERT_TRUE(effect);
    clockAtSteps(10);
    g_particles.poll();
    const Particle& particle = *onlySystem(effect).getParticles().front();
    // Exact comparison is right here, since nothing may move, and a NaN would not compare equal.
    EXPECT_EQ(particle.getPosition(), PointF(20, 10));
    EXPECT_EQ(particle.getVelocity(), PointF(0, 0));
}

TEST_F(Particles, BurstsFallAtTheirAgesAndAStepCanPassSeveral)
{
    // The three emitters differ in burst rate, delay and duration. Their dots live for 100
    // seconds, so particle counts can only grow during the test and equal the bursts so far.
    ASSERT_TRUE(import("bursts", std::string(stillParticle) + "Effect\n"
                                                              "  name: slow\n"
                                                              "  System\n"
                                                              "    Emitter\n"
                                                              "      burst-rate: 2\n"
                                                              "      burst-count: 3\n"
                                                              "      particle-type: dot\n"
                                                              "Effect\n"
                                                              "  name: fast\n"
                                                              "  System\n"
                                                              "    Emitter\n"
                                                              "      burst-rate: 200\n"
                                                              "      burst-count: 1\n"
                                                              "      particle-type: dot\n"
                                                              "Effect\n"
                                                              "  name: delayed\n"
                                                              "  System\n"
                                                              "    Emitter\n"
                                                              "      delay: 0.5\n"
                                                              "      duration: 0.5\n"
                                                              "      burst-rate: 2\n"
                                                              "      burst-count: 3\n"
                                                              "      particle-type: dot\n"));
    // Created together at time 0, so one clock position gives the same age to all three.
    const ParticleEffectPtr slow = g_particles.createEffect("slow");
    const ParticleEffectPtr fast = g_particles.createEffect("fast");
    const ParticleEffectPtr delayed = g_particles.createEffect("delayed");
    ASSERT_TRUE(slow && fast && delayed);
    clockAtSteps(1);
    g_particles.poll();
    // The first step (age 0.0166) bursts at once; at 200 a second it has passed four burst times.
    EXPECT_EQ(onlySystem(slow).getParticles().size(), 3u);
    // At 200 a second the bursts are 5 ms apart: 0, 5, 10 and 15 ms lie within the first 16.6 ms.
    EXPECT_EQ(onlySystem(fast).getParticles().size(), 4u);
    EXPECT_TRUE(onlySystem(delayed).getParticles().empty());
    // Age 0.498 is before the second burst, age 0.515 after it.
    clockAtSteps(30);
    g_particles.poll();
    EXPECT_EQ(onlySystem(slow).getParticles().size(), 3u);
    clockAtSteps(31);
    g_particles.poll();
    // The second burst, due at 0.5, adds three particles to the first three.
    EXPECT_EQ(onlySystem(slow).getParticles().size(), 6u);
    // 200 bursts a second: age 0.5146 has passed floor(0.5146 * 200) + 1 = 103 burst times.
    EXPECT_EQ(onlySystem(fast).getParticles().size(), 103u);
    // A delayed emitter runs for its duration after the delay: it bursts once, past age 0.5, and
    // ends at age 1.0 before its second burst time.
    EXPECT_EQ(onlySystem(delayed).getParticles().size(), 3u);
    // Step 70 is at 1.162 seconds, past the end of the delayed emitter.
    clockAtSteps(70);
    g_particles.poll();
    EXPECT_EQ(onlySystem(delayed).getParticles().size(), 3u);
    // A finished emitter is removed while its particles live on.
    EXPECT_TRUE(onlySystem(delayed).getEmitters().empty());
}

TEST_F(Particles, ColoursRunThroughTheirStopsAndPhysicsCanStop)
{
    // The first type moves right at 60 pixels a second, changes colour and size, and stops moving
    // at half of its one-second life. The second gives no colours, as a contrast that must not
    // change.
    ASSERT_TRUE(import("colours", "Particle\n"
                                  "  name: fade\n"
                                  "  position-radius: 0\n"
                                  "  velocity: 60\n"
                                  "  velocity-angle: 0\n"
                                  "  acceleration: 0\n"
                                  "  duration: 1\n"
                                  "  start-size: 10 10\n"
                                  "  final-size: 30 20\n"
                                  "  ignore-physics-after: 0.5\n"
                                  "  colors: #ff000000 #00ff00ff #0000ffff\n"
                                  "  colors-stops: 0 0.5 1\n"
                                  "Particle\n"
                                  "  name: plain\n"
                                  "  position-radius: 0\n"
                                  "  velocity: 0\n"
                                  "  duration: 1\n"
                                  "Effect\n"
                                  "  name: fade\n"
                                  "  System\n"
                                  "    Emitter\n"
                                  "      burst-count: 1\n"
                                  "      burst-rate: 0.001\n"
                                  "      particle-type: fade\n"
                                  "    Emitter\n"
                                  "      burst-count: 1\n"
                                  "      burst-rate: 0.001\n"
                                  "      particle-type: plain\n"));
    const ParticleEffectPtr effect = g_particles.createEffect("fade");
    ASSERT_TRUE(effect);
    const ParticleSystem& system = onlySystem(effect);

    // Step 16 runs at age 15 dt = 0.249 of the life: halfway from red to green.
    clockAtSteps(16);
    g_particles.poll();
    ASSERT_EQ(system.getParticles().size(), 2u);
    // These references are used across several polls, which works because both particles stay
    // alive: the last look is at 0.83 of a 1 second life.
    const Particle& fade = *system.getParticles().front();
    const Particle& plain = *system.getParticles().back();
    // The share of the way between the stops at 0 and 0.5: 0.249 / 0.5 = 0.498.
    const float f = (15 * dt) / 0.5f;
    EXPECT_NEAR(fade.getColor().rF(), 1 - f, 1e-5);
    EXPECT_NEAR(fade.getColor().gF(), f, 1e-5);
    // Conversion to a byte cuts off the fraction: 0.498 * 255 = 126.99 gives 126.
    EXPECT_EQ(fade.getColor().g(), uint8_t(f * 255));
    EXPECT_EQ(plain.getColor(), Color(255, 255, 255, 128));
    // The size grows by whole pixels per second: (20, 10) a second over 15 steps.
    EXPECT_EQ(fade.getSize(), Size(10 + int(20.0f * 15 * dt), 10 + int(10.0f * 15 * dt)));

    // The first step past half the life keeps the colour and moves on to the green-blue span.
    clockAtSteps(31);
    g_particles.poll();
    const Color kept = fade.getColor();
    // Step 31 runs at age 0.498, still before the middle stop, so green has reached 0.996.
    EXPECT_NEAR(kept.gF(), 30 * dt / 0.5f, 1e-5);
    clockAtSteps(32);
    g_particles.poll();
    // Step 32 runs at age 0.5146, the first past the stop. It spends itself on changing spans, so
    // the colour must be exactly the old one.
    EXPECT_EQ(fade.getColor(), kept);
    clockAtSteps(46);
    g_particles.poll();
    // Step 46 runs at age 0.747, which is (0.747 - 0.5) / 0.5 = 0.494 of the way from green to
    // blue.
    const float g = (45 * dt - 0.5f) / 0.5f;
    EXPECT_NEAR(fade.getColor().gF(), 1 - g, 1e-5);
    EXPECT_NEAR(fade.getColor().bF(), g, 1e-5);

    // The particle moved until half its life, then stood while its size and colour went on.
    const float stoppedAt = fade.getPosition().x;
    // The 31 steps at ages 0 to 0.498 moved the particle and the later ones did not: 60 * 0.0166 *
    // 31 = 30.876, counted from an emitter at 0.
    EXPECT_NEAR(stoppedAt, 60 * dt * 31, 1e-3);
    clockAtSteps(50);
    g_particles.poll();
    EXPECT_EQ(fade.getPosition().x, stoppedAt);
}

TEST_F(Particles, EffectsFinishAndLeaveTheRunningList)
{
    ASSERT_TRUE(import("finish", std::string(stillParticle) + "Effect\n"
                                                              "  name: short\n"
                                                              "  System\n"
                                                              "    Emitter\n"
                                                              "      duration: 0.05\n"
                                                              "      burst-count: 2\n"
                                                              "      particle-type: dot\n"
                                                              "Effect\n"
                                                              "  name: idle\n"
                                                              "  System\n"
                                                              "    GravityAffector\n"));
    // Replaces the 100 second dot by one that lives 0.1 seconds. It must happen before the effects
    // are created, since an emitter takes its type at that time.
    m_dir.write("short.qmps", "Particle\n  name: dot\n  duration: 0.1\n  velocity: 0\n");
    ASSERT_TRUE(g_particles.importParticle("/short"));
    const ParticleEffectPtr shortEffect = g_particles.createEffect("short");
    const ParticleEffectPtr idle = g_particles.createEffect("idle");
    ASSERT_TRUE(shortEffect && idle);
    EXPECT_EQ(g_particles.getEffects().size(), 2u);

    // Affectors alone do not keep a system alive: it ends at its first due update, goes from the
    // effect at the next step, and the effect leaves the running list at the step after.
    clockAtSteps(1);
    g_particles.poll();
    // The system is finished but still listed, so its state can be read here.
    EXPECT_TRUE(onlySystem(idle).hasFinished());
    clockAtSteps(2);
    g_particles.poll();
    EXPECT_TRUE(idle->getSystems().empty());
    // The effect without systems is still in the running list for this one step.
    EXPECT_EQ(g_particles.getEffects().size(), 2u);
    clockAtSteps(3);
    g_particles.poll();
    EXPECT_EQ(g_particles.getEffects(), std::list<ParticleEffectPtr>{shortEffect});

    // The emitter stops after 0.05 s and its particles end at 0.1 s; then the effect goes.
    for (int step = 4; step < 20; ++step) {
        clockAtSteps(step);
        g_particles.poll();
    }
    EXPECT_TRUE(g_particles.getEffects().empty());
    EXPECT_TRUE(shortEffect->getSystems().empty());

    // A removed effect stops changing; terminate empties everything.
    const ParticleEffectPtr again = g_particles.createEffect("short");
    // Removal takes effect at once, without a poll. The pointer held here stays usable.
    g_particles.removeEffect(again);
    EXPECT_TRUE(g_particles.getEffects().empty());
    // Unlike the removal of an effect, this also forgets the imported types.
    g_particles.terminate();
    EXPECT_TRUE(g_particles.getEffectsTypes().empty());
    EXPECT_TRUE(g_particles.getParticleTypes().empty());
}

// The draws of a burst in their order: radius, angle, then per particle duration, speed and angle,
// acceleration and its angle, size multiplier, from the thread's seeded engine.
TEST_F(Particles, SeededBurstDrawsItsValuesInOrder)
{
    // The ranges that matter here have two different ends, so a value drawn out of turn would very
    // likely show. Acceleration is 0 to keep the expected positions simple.
    ASSERT_TRUE(import("seeded", "Particle\n"
                                 "  name: random\n"
                                 "  min-position-radius: 2\n"
                                 "  max-position-radius: 6\n"
                                 "  duration: 5\n"
                                 "  min-duration: 4\n"
                                 "  velocity: 10\n"
                                 "  max-velocity: 40\n"
                                 "  acceleration: 0\n"
                                 "  size: 10 20\n"
                                 "  random-size-multiplier: 1 3\n"
                                 "Effect\n"
                                 "  name: seeded\n"
                                 "  System\n"
                                 "    Emitter\n"
                                 "      position: 30 30\n"
                                 "      burst-count: 2\n"
                                 "      particle-type: random\n"));
    const ParticleEffectPtr effect = g_particles.createEffect("seeded");
    ASSERT_TRUE(effect);
    // The engine belongs to the thread, and polling runs the burst on this one. Seeding right
    // before the poll keeps earlier draws from shifting the sequence.
    stdext::random_gen().seed(1234);
    std::mt19937 engine(1234);
    // Takes one number from the engine for each value and scales it by 2 to the power -32. The cap
    // is needed because the largest numbers round to 1.0 as float, and the upper end must stay out
    // of reach.
    auto draw = [&](float a, float b) {
        const float lo = std::min(a, b), hi = std::max(a, b);
        return lo + (hi - lo) * std::min(float(engine()) * 0x1p-32f, 0.99999994f);
    };
    // Radius and angle are drawn once for the burst, so both particles start from the same point.
    const float radius = draw(2, 6);
    const float angle = draw(0, 6.2831855f);
    // The offset is cut to whole pixels towards zero before it is added: -2.7 becomes -2, and 30
    // becomes 28.
    const PointF origin(float(30 + int(radius * std::cos(angle))), float(30 + int(radius * std::sin(angle))));

    clockAtSteps(1);
    g_particles.poll();
    const auto& particles = onlySystem(effect).getParticles();
    ASSERT_EQ(particles.size(), 2u);
    for (const ParticlePtr& particle : particles) {
        // These draws must stay inside the loop and in this order, because the second particle
        // continues the sequence where the first one left off.
        const float duration = draw(4, 5);
        const float speed = draw(10, 40);
        const float velocityAngle = draw(0, 6.2831855f);
        // The acceleration and its angle are not compared, but their numbers are taken from the
        // engine even for a range of 0 to 0. Without these two calls the multiplier and the next
        // particle would be compared with wrong values.
        draw(0, 0);
        draw(0, 6.2831855f);
        const float multiplier = draw(1, 3);
        EXPECT_FLOAT_EQ(particle->getDuration(), duration);
        // One step has already passed since the birth, so the velocity has moved the particle
        // once; the vertical part is subtracted because it points up.
        EXPECT_NEAR(particle->getPosition().x, origin.x + speed * std::cos(velocityAngle) * dt, 1e-4);
        EXPECT_NEAR(particle->getPosition().y, origin.y - speed * std::sin(velocityAngle) * dt, 1e-4);
        // One multiplier serves both sides and the result is cut to whole pixels: 2.57 turns 10 x
        // 20 into 25 x 51.
        EXPECT_EQ(particle->getSize(), Size(int(10 * multiplier), int(20 * multiplier)));
    }
}

TEST_F(Particles, ScriptsImportAndListEffectTypes)
{
    m_dir.write("scripted.qmps", "Effect\n  name: glow\n  description: soft light\n");
    g_lua.init();
    // The bindings need a running Lua state and must be in place before the scripts that use them
    // are called.
    graphicsbindings::registerParticleManager();
    graphicsbindings::registerParticleClasses();
    // Reads the effect types as a Lua table keyed by name, and joins the fields with bars so that
    // one string carries the whole result.
    g_lua.loadBuffer("assert(g_particles.importParticle('/scripted'))\n"
                     "local glow = g_particles.getEffectsTypes()['glow']\n"
                     "local empty = ParticleEffectType.create()\n"
                     "return glow:getName() .. '|' .. glow:getDescription() .. '|' .. empty:getName() .. '|' .."
                     " glow:getClassName()",
                     "@particles.lua");
    // No arguments and one result, which the pop below takes off the stack again.
    g_lua.safeCall(0, 1);
    EXPECT_EQ(g_lua.popString(), "glow|soft light||ParticleEffectType");
    // In Lua, next returns nil for a table without entries, so the result is true when terminating
    // from the script has emptied the list.
    g_lua.loadBuffer("g_particles.terminate() return next(g_particles.getEffectsTypes()) == nil", "@terminate.lua");
    g_lua.safeCall(0, 1);
    EXPECT_TRUE(g_lua.popBoolean());
    // Closes the state inside the test, before teardown terminates the manager whose objects the
    // scripts had used.
    g_lua.closeState();
}

} // namespace
