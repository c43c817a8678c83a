// Particles as point sprites: the sprite texture (unit 0) shapes the point, the particle
// colour tints it; fully transparent texels are dropped so they write no depth.
uniform sampler2D sprite;

void main()
{
    vec4 texel = texture2D(sprite, gl_TexCoord[0].st);
    vec4 color = vec4(gl_Color.rgb * texel.rgb, gl_Color.a * texel.a);
    if (color.a < 0.02)
        discard;
    gl_FragColor = color;
}
