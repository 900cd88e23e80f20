#pragma once
// The UI-runtime frame benchmarks' movie: 1,000 clips on a 480 x 320 stage, 100 sprites on the root,
// each with 9 children (shapes, a clip-depth mask, a nested sprite); every tenth sprite has an
// enterFrame handler.

#include "tools/moviebuilder/MovieBuilder.h"

namespace QZBench {

// `shapeCharacter`, when given, receives the one shape's character index.
inline MovieBuilder::Movie BuildThousandClipMovie(int32_t* shapeCharacter) {
    namespace MB = MovieBuilder;
    MB::Movie movie(480, 320, 33);
    movie.RootFrames().resize(2);
    const int32_t shape = movie.AddShape({0, 0, 10, 10});
    if (shapeCharacter) *shapeCharacter = shape;
    const int32_t inner = movie.AddSprite();
    movie.SpriteFrames(inner).resize(2);
    MB::Place leaf;
    leaf.flags = 2 | 4;
    leaf.character = shape;
    leaf.depth = 1;
    movie.SpriteFrames(inner)[0].Place2(leaf);
    const int32_t group = movie.AddSprite();
    movie.SpriteFrames(group).resize(2);
    for (int d = 1; d <= 9; ++d) {
        MB::Place p;
        p.flags = 2 | 4;
        p.depth = d;
        p.character = d == 9 ? inner : shape;
        p.matrix[4] = float(d);
        if (d == 1) {
            p.flags |= 0x40;
            p.clipDepth = 4;
        }
        movie.SpriteFrames(group)[0].Place2(p);
    }
    for (int d = 1; d <= 100; ++d) {
        MB::Place p;
        p.flags = 2 | 4;
        p.depth = d;
        p.character = group;
        p.matrix[4] = float(d % 10) * 40;
        p.matrix[5] = float(d / 10) * 30;
        if (d % 10 == 0) {
            p.flags |= 0x80;
            MB::ClipAction action;
            action.events = 0x2;
            action.code.Push({MB::Constant::Integer(1)}).Op(0x17).End();
            p.clipActions.push_back(action);
        }
        movie.RootFrames()[0].Place2(p);
    }
    return movie;
}

}  // namespace QZBench
