// Value types of the host SDK: vectors, rotations, colours, ball predictions.
#pragma once

#include <cstdint>

// 3D float vector in game units: X forward, Y right, Z up.
struct Vector {
    float X = 0.0f;
    float Y = 0.0f;
    float Z = 0.0f;

    constexpr Vector() = default;
    constexpr Vector(float x, float y, float z) : X(x), Y(y), Z(z) {}

    constexpr Vector operator+(Vector o) const { return {X + o.X, Y + o.Y, Z + o.Z}; }
    constexpr Vector operator-(Vector o) const { return {X - o.X, Y - o.Y, Z - o.Z}; }
    constexpr Vector operator*(float s) const { return {X * s, Y * s, Z * s}; }
    constexpr Vector operator/(float s) const { return {X / s, Y / s, Z / s}; }
    constexpr bool operator==(const Vector&) const = default;
};

// 2D integer canvas size or position, in pixels.
struct Vector2 {
    int X = 0;
    int Y = 0;
    constexpr bool operator==(const Vector2&) const = default;
};

// 2D float screen point, in pixels.
struct Vector2F {
    float X = 0.0f;
    float Y = 0.0f;
    constexpr bool operator==(const Vector2F&) const = default;
};

// Rotation in 65536ths of a full turn.
struct Rotator {
    int Pitch = 0;
    int Yaw = 0;
    int Roll = 0;
    constexpr bool operator==(const Rotator&) const = default;
};

// RGBA colour, each channel 0 to 1.
struct LinearColor {
    float R = 0.0f;
    float G = 0.0f;
    float B = 0.0f;
    float A = 0.0f;
};

// Where the ball will be a given time ahead.
struct PredictionInfo {
    float Time = 0.0f;
    Vector Location;
    Vector Velocity;
    bool bHitWall = false;
    bool bHitGround = false;
};
