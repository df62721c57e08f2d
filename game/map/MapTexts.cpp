// The map's texts: speech bubbles and rising texts over positions. Placement and removal run as
// jobs on g_textDispatcher, so the lists change only in that queue's polls (and in the clean-ups,
// which run on the logic thread while no pool job does).
#include "game/map/Map.h"

#include "engine/app/GraphicalApplication.h"
#include "engine/core/Cast.h"
#include "engine/core/EventDispatcher.h"
#include "game/base/GameConfig.h"
#include "game/world/AnimatedText.h"
#include "game/world/StaticText.h"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Both texts read as whole numbers and their sum fits: the sum in decimal.
bool sumOfNumbers(const std::string& a, const std::string& b, std::string& sum)
{
    long long x = 0;
    long long y = 0;
    long long total = 0;
    if (!stdext::cast(a, x) || !stdext::cast(b, y) || __builtin_add_overflow(x, y, &total))
        return false;
    sum = std::to_string(total);
    return true;
}

// The speech bubbles and the rising texts are each kept twice: in one list in placement order and
// by position.
template<typename Text> using TextsAt = std::unordered_map<Position, std::vector<std::shared_ptr<Text>>>;

// The text leaves both, its position losing its entry with its last text.
template<typename Text>
void unlist(ArrivalList<Text>& list, TextsAt<Text>& at, const std::shared_ptr<Text>& text)
{
    if (!text || !list.remove(text.get()))
        return;
    const auto entry = at.find(text->getPosition());
    if (entry == at.end())
        return;
    const auto it = std::find(entry->second.begin(), entry->second.end(), text);
    if (it != entry->second.end())
        entry->second.erase(it);
    if (entry->second.empty())
        at.erase(entry);
}

template<typename Text>
std::vector<std::shared_ptr<Text>> listedAt(const TextsAt<Text>& at, const Position& position)
{
    const auto entry = at.find(position);
    return entry == at.end() ? std::vector<std::shared_ptr<Text>>() : entry->second;
}

} // namespace

// The logic thread adds positions until the job takes them on the text queue's thread.
struct Map::PlainTextRemovals
{
    std::mutex lock;
    bool taken = false;
    absl::flat_hash_set<Position, std::hash<Position>> positions;
};

void Map::addStaticText(const StaticTextPtr& text, const Position& position)
{
    if (!g_app.isDrawingTexts() || !text)
        return;
    // Talk at squares the client does not hold is never drawn; a server naming far squares
    // would otherwise fill the list. The refused bubble's expiry no longer holds it, and one listed
    // before leaves its place, as a bubble handed over again does: listed without an expiry, it
    // would stay for good. The job holds a bubble never listed no longer than the bubble's owner.
    if (!isAwareOfPosition(position)) {
        text->cancelUpdate();
        g_textDispatcher.addEvent([this, refused = std::weak_ptr<StaticText>(text)] {
            if (const StaticTextPtr listed = refused.lock())
                removeStaticText(listed);
        });
        return;
    }
    // A bubble the map once dropped or refused has no expiry left; handed over again, it needs one.
    if (!text->hasPendingUpdate())
        text->scheduleUpdate();
    if (text->getMessageMode() == Qmr::MessageMode::None)
        m_plainStaticTextsHandedOver = true;
    // The tiles cleaned after this text was handed over go to a job queued after its placement.
    m_plainTextRemovals.reset();
    g_textDispatcher.addEvent([this, text, position] { placeStaticText(text, position); });
}

void Map::placeStaticText(const StaticTextPtr& text, const Position& position)
{
    // A bubble handed over again leaves its old place first: it stands in the lists once.
    removeStaticText(text);
    // Only the bubbles at the position are offered the message, so a placement costs the same
    // however many bubbles stand elsewhere.
    if (const auto entry = m_staticTextsAt.find(position); entry != m_staticTextsAt.end()) {
        // The message is copied out of the bubble once, not for each bubble offered it.
        const std::string message = text->getFirstMessage();
        for (const StaticTextPtr& other : entry->second) {
            if (other->addMessage(text->getName(), text->getMessageMode(), message)) {
                // The merged bubble is dropped; its own expiry would only hold it.
                text->cancelUpdate();
                return;
            }
        }
        // A flood of talk pushes out the oldest bubbles, at the position first, then on the whole
        // map.
        if (entry->second.size() >= MaxStaticTextsPerTile)
            dropStaticText(StaticTextPtr(entry->second.front()));
    }
    if (m_staticTexts.size() >= MaxStaticTexts)
        dropStaticText(StaticTextPtr(m_staticTexts.front()));

    text->setPosition(position);
    m_staticTextsAt[position].push_back(text);
    m_staticTexts.add(text);
    if (text->getMessageMode() == Qmr::MessageMode::None)
        m_plainStaticTextsHandedOver = true;
}

void Map::dropStaticText(const StaticTextPtr& text)
{
    removeStaticText(text);
    text->cancelUpdate();
}

std::vector<StaticTextPtr> Map::getStaticTextsAt(const Position& position) const
{
    return listedAt(m_staticTextsAt, position);
}

void Map::addAnimatedText(const AnimatedTextPtr& text, const Position& position)
{
    if (!g_app.isDrawingTexts() || !text)
        return;
    g_textDispatcher.addEvent([this, text, position] { placeAnimatedText(text, position); });
}

void Map::placeAnimatedText(const AnimatedTextPtr& text, const Position& position)
{
    const float duration = g_gameConfig.getAnimatedTextDuration();
    // Only the texts at the position are looked at, so a placement costs the same however many
    // texts rise elsewhere.
    std::vector<AnimatedTextPtr>& here = m_animatedTextsAt[position];
    AnimatedTextPtr previous;
    for (const AnimatedTextPtr& other : here) {
        previous = other;
        if (other->getColor().rgba() != text->getColor().rgba() ||
            other->getCachedText().getFont() != text->getCachedText().getFont() ||
            float(other->getTimer().ticksElapsed()) > duration / 2.5f)
            continue;
        std::string sum;
        if (sumOfNumbers(other->getText(), text->getText(), sum)) {
            other->setText(sum);
            return;
        }
    }

    if (previous) {
        // A text placed soon after another at the same position starts higher up, so the two
        // do not cover each other while they rise.
        Point offset = previous->getOffset();
        const auto elapsed = float(previous->getTimer().ticksElapsed());
        if (elapsed < duration / 4.0f)
            offset.y += int(std::trunc(12.0f - elapsed * 48.0f / duration));
        offset.y = std::min(offset.y, 12);
        text->setOffset(offset);
    }

    // A flood of texts pushes out the oldest ones, at the position first, then on the whole map.
    if (here.size() >= MaxAnimatedTextsPerTile)
        dropAnimatedText(AnimatedTextPtr(here.front()));
    if (m_animatedTexts.size() >= MaxAnimatedTexts)
        dropAnimatedText(AnimatedTextPtr(m_animatedTexts.front()));

    // The drops may have taken the position's entry away.
    m_animatedTextsAt[position].push_back(text);
    m_animatedTexts.add(text);
    text->setPosition(position);
    text->onAppear();
}

void Map::dropAnimatedText(const AnimatedTextPtr& text)
{
    removeAnimatedText(text);
    text->cancelRemoval();
}

std::vector<AnimatedTextPtr> Map::getAnimatedTextsAt(const Position& position) const
{
    return listedAt(m_animatedTextsAt, position);
}

void Map::removeStaticText(const StaticTextPtr& text)
{
    unlist(m_staticTexts, m_staticTextsAt, text);
}

void Map::removeStaticTextsIf(const std::function<bool(const StaticText&)>& leaves)
{
    std::vector<StaticTextPtr> leaving;
    for (const StaticTextPtr& text : m_staticTexts)
        if (leaves(*text))
            leaving.push_back(text);
    for (const StaticTextPtr& text : leaving)
        removeStaticText(text);
}

void Map::removeAnimatedText(const AnimatedTextPtr& text)
{
    unlist(m_animatedTexts, m_animatedTextsAt, text);
}

void Map::removePlainStaticTextsAt(const Position& position)
{
    if (!m_plainStaticTextsHandedOver)
        return;
    if (m_plainTextRemovals) {
        const std::lock_guard<std::mutex> guard(m_plainTextRemovals->lock);
        if (!m_plainTextRemovals->taken) {
            m_plainTextRemovals->positions.insert(position);
            return;
        }
    }
    auto removals = std::make_shared<PlainTextRemovals>();
    removals->positions.insert(position);
    m_plainTextRemovals = removals;
    g_textDispatcher.addEvent([this, removals] {
        absl::flat_hash_set<Position, std::hash<Position>> positions;
        {
            const std::lock_guard<std::mutex> guard(removals->lock);
            removals->taken = true;
            positions.swap(removals->positions);
        }
        removeStaticTextsIf([&](const StaticText& text) {
            return text.getMessageMode() == Qmr::MessageMode::None && positions.contains(text.getPosition());
        });
    });
}

void Map::removeUnawarePlainStaticTexts()
{
    if (!m_plainStaticTextsHandedOver)
        return;
    g_textDispatcher.addEvent([this] {
        removeStaticTextsIf([this](const StaticText& text) {
            return text.getMessageMode() == Qmr::MessageMode::None && !isAwareOfPosition(text.getPosition());
        });
    });
}

void Map::cleanTexts()
{
    // A bubble and its pending expiry hold each other; the expiry goes with the list.
    for (const StaticTextPtr& text : m_staticTexts)
        text->cancelUpdate();
    m_animatedTexts.clear();
    m_animatedTextsAt.clear();
    m_staticTexts.clear();
    m_staticTextsAt.clear();
}
