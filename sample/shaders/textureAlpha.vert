// Particles as point sprites: position and colour come from the particle arrays. The sprite
// shrinks with the distance from the eye, clamped so that far clouds stay visible and near
// ones do not flood the screen.
void main()
{
    vec4 eye = gl_ModelViewMatrix * gl_Vertex;
    gl_Position = gl_ProjectionMatrix * eye;
    gl_FrontColor = gl_Color;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    float distance = max(length(eye.xyz), 0.001);
    gl_PointSize = clamp(48.0 / distance, 2.0, 24.0);
}
