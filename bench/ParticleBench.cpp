/*
 * Measures how long one simulation step of a particle system takes. Small text blocks are parsed
 * into nodes that configure the particle type and two affectors, the system is filled by hand
 * without an emitter, and the timed loop then only sets the shared clock forward and calls update.
 */
#include "engine/graphics/ParticleSystem.h"

#include "engine/core/Clock.h"
#include "engine/core/ThreadRandom.h"
#include "engine/graphics/Particle.h"
#include "engine/graphics/ParticleAffector.h"
#include "engine/graphics/ParticleType.h"
#include "engine/resources/QMMLDocument.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>

namespace {

QMMLNodePtr parseBlock(const char* text)
{
    std::istringstream in(text);
    // Gives the first node under the document's root, so the text must hold at least one top-level
    // block.
    return QMMLDocument::parse(in, "bench")->children().front();
}

// 10,000 never-ending particles of random start values in one system under gravity and an
// attraction point, advanced one fixed step per iteration by the frame clock.
void BM_ParticleStep(benchmark::State& state)
{
    const auto particleCount = static_cast<int>(state.range(0));
    // A fixed seed makes the random start values repeat from run to run.
    stdext::random_gen().seed(5);
    g_clock.setMicros(0);
    ParticleType type;
    type.load(parseBlock("Particle\n"
                         "  duration: -1\n"
                         "  colors: red blue\n"
                         "  colors-stops: 0 1\n"
                         "  start-size: 4 4\n"
                         "  final-size: 8 8\n"));
    auto system = std::make_shared<ParticleSystem>();
    auto gravity = std::make_shared<GravityAffector>();
    gravity->load(parseBlock("GravityAffector\n  gravity: 20\n"));
    auto attraction = std::make_shared<AttractionAffector>();
    attraction->load(parseBlock("AttractionAffector\n  position: 100 100\n  velocity-reduction-percent: 5\n"));
    system->addAffector(gravity);
    system->addAffector(attraction);
    for (int i = 0; i < particleCount; ++i) {
        Particle::Birth birth;
        // Starts form a grid 200 wide: particle 0 is at (0, 0), 201 at (1, 1), and 10,000 of them
        // fill 50 rows.
        birth.position = PointF(float(i % 200), float(i / 200));
        birth.velocity = PointF(float(i % 7) - 3, float(i % 5) - 2);
        birth.startSize = Size(4, 4);
        birth.finalSize = Size(8, 8);
        birth.duration = -1;
        system->addParticle(std::make_shared<Particle>(type, birth));
    }

    int64_t micros = 0;
    for (auto _ : state) {
        // The clock takes an absolute time, so the steps add up: 16600, 33200, 49800.
        micros += 16600;
        g_clock.setMicros(micros);
        system->update();
        benchmark::DoNotOptimize(system->getParticles().front()->getPosition());
    }
    state.SetItemsProcessed(state.iterations() * particleCount);
}
BENCHMARK(BM_ParticleStep)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace
